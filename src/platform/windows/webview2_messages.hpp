#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The texts of the WebView2 runtime's absence or failure, one place for each: the loader's
// reasons and the line that the window's start-up shows in its message box, writes to the
// console it was started from and to its error output.
namespace druvanta::webview2::messages {

inline constexpr std::string_view kRuntimeNotInstalled = "the Microsoft Edge WebView2 Runtime is not installed";

// Compiled in (the top CMakeLists.txt): the setup's finish page names the same page.
inline constexpr std::string_view kRuntimeDownloadPage = DRUVANTA_WEBVIEW2_DOWNLOAD_URL;

// Below the line of the message box: its Yes button opens the download page.
inline constexpr std::string_view kOpenDownloadPage = "Open the download page now?";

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

// The message box's text: the line, then the question its Yes and No buttons answer.
inline std::string runtime_unavailable_box(std::string_view line) {
    return std::string(line) + "\n\n" + std::string(kOpenDownloadPage);
}

}  // namespace druvanta::webview2::messages

// What the runtime reported of a page that could not be loaded: the detail line of the app's
// own page, one per kind of failure.
namespace druvanta::webview2::messages::load_failure {

inline constexpr std::string_view kCannotConnect = "The connection to the server could not be made.";
inline constexpr std::string_view kNameNotResolved = "The server's name could not be resolved.";
inline constexpr std::string_view kServerUnreachable = "The server could not be reached.";
inline constexpr std::string_view kTimeout = "The server did not answer in time.";
inline constexpr std::string_view kConnectionAborted = "The connection was aborted.";
inline constexpr std::string_view kConnectionReset = "The connection was reset.";
inline constexpr std::string_view kDisconnected = "The computer is not connected to a network.";
inline constexpr std::string_view kInvalidResponse = "The server's answer was not valid HTTP.";
inline constexpr std::string_view kRedirectFailed = "A redirect of the page failed.";
inline constexpr std::string_view kCredentialsRequired = "The server asks for credentials.";
inline constexpr std::string_view kProxyCredentialsRequired = "The proxy asks for credentials.";
inline constexpr std::string_view kClientCertificate = "The client certificate has errors.";

// Any other failure: the runtime's own status number.
inline std::string other(int web_error_status) {
    std::string text = "The page could not be loaded (web error status ";
    text += std::to_string(web_error_status);
    text += ").";
    return text;
}

}  // namespace druvanta::webview2::messages::load_failure
