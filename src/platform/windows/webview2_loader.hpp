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

// The oldest runtime with everything the window calls: custom scheme registration
// (ICoreWebView2EnvironmentOptions4, runtime 110.0.1587.40) and the request filter that
// reaches every frame (ICoreWebView2_22, runtime 122.0.2365.46).
inline constexpr RuntimeVersion kMinimumRuntimeVersion{122, 0, 2365, 46};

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
