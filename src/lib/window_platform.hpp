#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_settings.hpp"
#include "command_surface.hpp"
#include "event_hub.hpp"
#include "main_thread.hpp"
#include "page_view.hpp"
#include "setup_launcher.hpp"
#include "single_instance.hpp"
#include "window_host.hpp"

namespace druvanta {

// The one window with its web view, as the start-up sees it. Main thread only.
class DesktopWindow : public WindowControls, public PageView {
public:
    // Routes every page call; must be set before load().
    virtual void set_command_surface(CommandSurface& surface) = 0;
    virtual void show() = 0;
    // Brings the shown window to the front (out of the task bar when minimized) for a later
    // start of the program.
    virtual void present() = 0;
    virtual void load(const std::string& url) = 0;
};

// What the desktop start-up needs of the window system. One implementation per platform, chosen
// by the build; the start-up itself (desktop_shell.hpp) is the same everywhere.
class WindowPlatform {
public:
    struct WindowOptions {
        const AppSettings& settings;
        std::vector<std::string> user_scripts;  // run at document creation in every frame
        bool automation = false;                // let the platform's WebDriver drive the view
    };

    virtual ~WindowPlatform() = default;
    // The arguments after the program's name, as UTF-8.
    virtual std::vector<std::string> program_arguments(int argc, char** argv) = 0;
    // Usable from construction on; work posted before the loop runs waits for it.
    virtual MainThread& main_thread() = 0;
    virtual LinkOpener& link_opener() = 0;
    // The user's one instance for this program (settings.identifier names it), not claimed yet.
    virtual std::unique_ptr<InstanceChannel> instance_channel(const AppSettings& settings) = 0;
    // Connects to the window system; the reason when it cannot (no display, say).
    virtual std::expected<void, std::string> open_display(const AppSettings& settings) = 0;
    // The window of the settings, not shown yet. Closing it ends the loop.
    virtual std::unique_ptr<DesktopWindow> create_window(WindowOptions options, EventHub& events) = 0;
    // The setup hook: makes this executable the user's handler of the URL scheme.
    virtual std::expected<void, std::string> register_url_scheme(const AppSettings& settings) = 0;
    // Runs the event loop on this thread, calling on_ready once it runs; returns when the window
    // closed or the process was asked to stop.
    virtual void run_loop(std::function<void()> on_ready) = 0;
    // How the app keeps and runs its own setups; none where the system's packages update it.
    virtual SetupLauncher* setup_launcher() { return nullptr; }
};

// This system's window platform.
std::unique_ptr<WindowPlatform> make_window_platform();

}  // namespace druvanta
