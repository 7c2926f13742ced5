#include "executable_path.hpp"

#include <windows.h>

#include "druvanta/installer_error.hpp"

namespace druvanta::windows {

std::wstring without_extended_length_prefix(std::wstring_view path) {
    constexpr std::wstring_view kPrefix = L"\\\\?\\";
    constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
    // Cutting only "\\?\" off a UNC path would leave "UNC\server\...", which names nothing.
    if (path.starts_with(kUncPrefix)) return L"\\\\" + std::wstring(path.substr(kUncPrefix.size()));
    if (path.starts_with(kPrefix)) return std::wstring(path.substr(kPrefix.size()));
    return std::wstring(path);
}

std::expected<std::wstring, std::string> running_executable_path() {
    // Long paths may exceed MAX_PATH: grow until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::unexpected("cannot determine the executable's path: " +
                                   os_error_text(static_cast<int>(::GetLastError())));
        }
        if (length < path.size()) {
            path.resize(length);
            return without_extended_length_prefix(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace druvanta::windows
