#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "webview2_interfaces.hpp"

namespace druvanta::webview2 {

using RuntimeVersion = std::array<unsigned, 4>;

// "122.0.2365.46" as four numbers, at compile time: a text of another form does not compile.
consteval RuntimeVersion compiled_in_version(std::string_view text) {
    RuntimeVersion version{};
    std::size_t part = 0;
    for (const char c : text) {
        if (c == '.' && part + 1 < version.size()) {
            ++part;
        } else if (c >= '0' && c <= '9') {
            version[part] = version[part] * 10 + static_cast<unsigned>(c - '0');
        } else {
            throw "not a version of four numbers";
        }
    }
    if (part + 1 != version.size()) throw "not a version of four numbers";
    return version;
}

// The oldest runtime with everything the window calls (the top CMakeLists.txt says why; the
// setup checks the same).
inline constexpr RuntimeVersion kMinimumRuntimeVersion = compiled_in_version(DRUVANTA_WEBVIEW2_MINIMUM_VERSION);

// "122.0.2365.46" as four numbers; none for anything else ("", "0.0.0.0" included: the
// updater's way of saying that nothing is installed).
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text);

// Starts creating an environment: the handler is called on this thread's message loop.
using CreateEnvironment = std::function<HRESULT(const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

struct WebView2Runtime {
    std::filesystem::path library;  // the DLL that creates environments (kept loaded)
    CreateEnvironment create_environment;
};

// Finds a runtime that suffices: WebView2Loader.dll in program_directory when present (its
// documented CreateCoreWebView2EnvironmentWithOptions), else the installed Evergreen runtime,
// per machine and then per user, through its EmbeddedBrowserWebView.dll. A runtime older than
// kMinimumRuntimeVersion counts as missing. The reason, for a person, when there is none.
std::expected<WebView2Runtime, std::string> find_webview2_runtime(const std::filesystem::path& program_directory);

}  // namespace druvanta::webview2
