#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_settings.hpp"
#include "command_surface.hpp"
#include "event_hub.hpp"
#include "main_thread.hpp"
#include "page_recovery.hpp"
#include "page_view.hpp"
#include "window_host.hpp"
#include "window_platform.hpp"

namespace druvanta::linux_shell {

// The one frameless GTK window with its WebKit view. It answers the page bridge's requests on
// its own URI scheme, taking the sender's origin from the Origin header the engine sets and the
// sending view from the request, and hands each call to the command surface. Main thread only.
class WebKitWindow : public DesktopWindow {
public:
    struct Options {
        const AppSettings& settings;
        std::vector<std::string> user_scripts;  // injected at document start into every frame
        bool automation = false;                // let WebKitWebDriver drive this view
        std::function<void()> on_closed;
    };

    WebKitWindow(Options options, MainThread& main_thread, EventHub& events);
    ~WebKitWindow() override;
    WebKitWindow(const WebKitWindow&) = delete;
    WebKitWindow& operator=(const WebKitWindow&) = delete;

    // DesktopWindow
    void set_command_surface(CommandSurface& surface) override { m_surface = &surface; }
    void show() override;
    void present() override;
    void load(const std::string& url) override;

    // WindowControls
    void close() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    void toggle_maximize() override;
    bool start_dragging() override;
    bool is_maximized() const override;
    bool is_minimized() const override;
    Size inner_size() const override;
    Position outer_position() const override;
    double scale_factor() const override;
    bool prefers_dark() const override;
    std::string title() const override;

    // PageView
    std::string label() const override;
    std::string current_url() const override;
    void run_script(const std::string& script) override;

private:
    struct Press { guint button; double x_root; double y_root; guint32 time; };

    static void on_request(WebKitURISchemeRequest* request, gpointer self);
    void handle_request(WebKitURISchemeRequest* request);
    void remember_press(const GdkEventButton* event);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

    Options m_options;
    MainThread& m_main_thread;
    EventHub& m_events;
    CommandSurface* m_surface = nullptr;
    WebKitWebContext* m_context = nullptr;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GdkWindowState m_state = GdkWindowState(0);
    std::optional<Press> m_press;
    std::unique_ptr<PageRecovery> m_recovery;
};

}  // namespace druvanta::linux_shell
