#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace druvanta {

// The one window the shell creates at startup.
struct WindowSettings {
    std::string label = "main";
    std::string title = "Druvanta";
    int width = 1440;
    int height = 900;
    int min_width = 1024;
    int min_height = 700;
    // Off unless the build asks for it: a dashboard needs no GPU compositing, and without a GPU
    // WebKit composites with software GL in the web process, which costs about 110 MiB of PSS.
    bool hardware_acceleration = false;
};

// The shell's configuration, part of the compiled-in Configuration (configuration.hpp).
struct AppSettings {
    std::string product_name = "Druvanta";
    std::string version = DRUVANTA_VERSION;
    std::string description = "Druvanta desktop";
    std::string identifier;          // reverse-domain application identifier
    std::string dashboard_url;       // the start URL, path "/dashboard"
    std::string url_scheme = "druvanta";
    bool automation_allowed = false;  // development and test builds only
    WindowSettings window;
    // Where the system lets the app update itself (Windows): the first look for a newer version
    // a little after the start, so that the dashboard comes first, then one a day while open.
    std::chrono::milliseconds update_first_check{std::chrono::seconds(30)};
    std::chrono::milliseconds update_interval{std::chrono::hours(24)};
};

// Whether this run lets a WebDriver drive the window: the build allows it and the command line
// (the arguments after the program's name) asks for it with "--automation".
inline bool automation_requested(const AppSettings& settings, const std::vector<std::string>& arguments) {
    if (!settings.automation_allowed) return false;
    for (const auto& argument : arguments) {
        if (argument == "--automation") return true;
    }
    return false;
}

}  // namespace druvanta
