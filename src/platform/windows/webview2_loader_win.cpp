// Finds the WebView2 runtime without the SDK's static loader: the loader DLL shipped beside the
// program, or the Evergreen runtime that the Edge updater recorded in the registry.
#include "webview2_loader.hpp"

#include <algorithm>

#include <windows.h>

#include "druvanta/utf16.hpp"
#include "webview2_messages.hpp"

namespace druvanta::webview2 {

namespace {

// The updater's id of the Evergreen WebView2 Runtime (stable channel).
constexpr wchar_t kClientStateKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientsKey[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

using LoaderExport = HRESULT(STDMETHODCALLTYPE*)(const wchar_t* browser_executable_folder, const wchar_t* user_data_folder,
                                                 ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using LoaderVersionExport = HRESULT(STDMETHODCALLTYPE*)(const wchar_t* browser_executable_folder, wchar_t** version);
// The runtime's own entry, which every loader calls in the end: whether to reuse a running
// browser process, the kind of runtime (0: installed), the user data folder, options, handler.
using RuntimeExport = HRESULT(STDMETHODCALLTYPE*)(bool reuse_running_browser, int runtime_kind,
                                                  const wchar_t* user_data_folder, IUnknown* options,
                                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr std::string_view kNotInstalled = messages::kRuntimeNotInstalled;

std::string version_text(const RuntimeVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::string too_old(const RuntimeVersion& version) {
    return messages::runtime_too_old(version_text(version), version_text(kMinimumRuntimeVersion));
}

template <typename Function>
Function export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// A string value under root in the registry's 32-bit view, where the updater writes.
std::optional<std::wstring> registry_string(HKEY root, const wchar_t* key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) return std::nullopt;
    DWORD bytes = 0;
    std::optional<std::wstring> value;
    if (::RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        if (::RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) == ERROR_SUCCESS) {
            text.resize(bytes / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            value = std::move(text);
        }
    }
    ::RegCloseKey(opened);
    return value;
}

// WebView2Loader.dll beside the program: none when it is not there.
std::optional<std::expected<WebView2Runtime, std::string>> shipped_loader(const std::filesystem::path& directory) {
    const auto path = directory / L"WebView2Loader.dll";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return std::unexpected("cannot load " + utf8_from_utf16(path.wstring()));
    const auto create = export_of<LoaderExport>(module, "CreateCoreWebView2EnvironmentWithOptions");
    const auto available = export_of<LoaderVersionExport>(module, "GetAvailableCoreWebView2BrowserVersionString");
    if (!create || !available) {
        ::FreeLibrary(module);
        return std::unexpected(utf8_from_utf16(path.wstring()) + " is not the WebView2 loader");
    }
    wchar_t* found = nullptr;
    std::optional<RuntimeVersion> version;
    if (SUCCEEDED(available(nullptr, &found)) && found) {
        // The version may carry a channel name after a blank ("123.0.1.2 beta").
        const std::wstring_view text(found);
        version = parse_runtime_version(text.substr(0, text.find(L' ')));
        ::CoTaskMemFree(found);
    }
    if (!version) {
        ::FreeLibrary(module);
        return std::unexpected(std::string(kNotInstalled));
    }
    if (*version < kMinimumRuntimeVersion) {
        ::FreeLibrary(module);
        return std::unexpected(too_old(*version));
    }
    return WebView2Runtime{path, [create](const wchar_t* user_data, ICoreWebView2EnvironmentOptions* options,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
                               return create(nullptr, user_data, options, handler);
                           }};
}

// The Evergreen runtime recorded under root; the reason when it is missing, too old or broken.
std::expected<WebView2Runtime, std::string> installed_runtime(HKEY root) {
    const auto recorded = registry_string(root, kClientsKey, L"pv");
    const auto version = recorded ? parse_runtime_version(*recorded) : std::nullopt;
    const auto folder = registry_string(root, kClientStateKey, L"EBWebView");
    if (!version || !folder || folder->empty()) return std::unexpected(std::string(kNotInstalled));
    if (*version < kMinimumRuntimeVersion) return std::unexpected(too_old(*version));
    const auto path = std::filesystem::path(*folder) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return std::unexpected("cannot load " + utf8_from_utf16(path.wstring()));
    const auto create = export_of<RuntimeExport>(module, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!create) {
        ::FreeLibrary(module);
        return std::unexpected(utf8_from_utf16(path.wstring()) + " creates no environment");
    }
    return WebView2Runtime{path, [create](const wchar_t* user_data, ICoreWebView2EnvironmentOptions* options,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
                               return create(true, 0, user_data, options, handler);
                           }};
}

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text) {
    RuntimeVersion version{};
    for (std::size_t part = 0; part < version.size(); ++part) {
        const std::size_t end = std::min(text.find(L'.'), text.size());
        const std::wstring_view digits = text.substr(0, end);
        if (digits.empty() || digits.size() > 9) return std::nullopt;
        for (wchar_t c : digits) {
            if (c < L'0' || c > L'9') return std::nullopt;
            version[part] = version[part] * 10 + static_cast<unsigned>(c - L'0');
        }
        // Three dots between four numbers, nothing after the last.
        const bool last = part + 1 == version.size();
        if (last != (end == text.size())) return std::nullopt;
        text.remove_prefix(last ? end : end + 1);
    }
    if (version == RuntimeVersion{}) return std::nullopt;
    return version;
}

std::expected<WebView2Runtime, std::string> find_webview2_runtime(const std::filesystem::path& program_directory) {
    if (auto shipped = shipped_loader(program_directory)) return std::move(*shipped);
    // Per machine first, as the runtime's own loader does; a per-user runtime where the machine's
    // is missing or too old. Of two reasons, the one that says more than "not installed".
    auto machine = installed_runtime(HKEY_LOCAL_MACHINE);
    if (machine) return machine;
    auto user = installed_runtime(HKEY_CURRENT_USER);
    if (user) return user;
    return std::unexpected(machine.error() == kNotInstalled ? user.error() : machine.error());
}

}  // namespace druvanta::webview2
