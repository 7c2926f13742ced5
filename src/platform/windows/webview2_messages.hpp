#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The texts of the WebView2 runtime's absence or failure, one place for each: the loader's
// reasons and the line that the window's start-up shows in its message box, writes to the
// console it was started from and to its error output.
namespace druvanta::webview2::messages {

inline constexpr std::string_view kRuntimeNotInstalled = "the Microsoft Edge WebView2 Runtime is not installed";

inline constexpr std::string_view kRuntimeDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

// found and minimum: versions as "122.0.2365.46".
inline std::string runtime_too_old(std::string_view found, std::string_view minimum) {
    return "the Microsoft Edge WebView2 Runtime " + std::string(found) + " is older than " + std::string(minimum) +
           ", the oldest this program works with";
}

// The runtime was found but did not start: its own error code.
inline std::string runtime_failed_to_start(long error_code) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(error_code) & 0xFFFFFFFFul);
    return "the Microsoft Edge WebView2 Runtime failed to start (error " + std::string(code) + ")";
}

// The window system refused the window itself (no desktop to show it on): no fault of the runtime.
inline std::string window_not_created(long error_code) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(error_code) & 0xFFFFFFFFul);
    return "cannot create the window (error " + std::string(code) + ")";
}

// reason: one of the runtime's texts above, or the loader's; says where to get the runtime.
inline std::string runtime_unavailable(std::string_view reason) {
    return std::string(reason) + "; get it from " + std::string(kRuntimeDownloadPage);
}

}  // namespace druvanta::webview2::messages
