#pragma once

#include <string>
#include <vector>

#include "webview2_com.hpp"

namespace druvanta::webview2 {

// One custom scheme for the environment: secure, with an authority ("scheme://host/..."), and
// callable by fetch() only from the allowed origins.
struct CustomScheme {
    std::wstring name;
    std::vector<std::wstring> allowed_origins;
};

// What the window asks of the environment it creates.
struct EnvironmentSettings {
    std::wstring additional_browser_arguments;  // empty: none
    std::vector<CustomScheme> schemes;
};

// The options object the runtime reads while it creates the environment
// (ICoreWebView2EnvironmentOptions and ICoreWebView2EnvironmentOptions4). Main thread.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const EnvironmentSettings& settings);

}  // namespace druvanta::webview2
