#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_settings.hpp"
#include "command_surface.hpp"
#include "document_call_gate.hpp"
#include "event_hub.hpp"
#include "main_thread.hpp"
#include "page_recovery_flow.hpp"
#include "webview2_com.hpp"
#include "webview2_loader.hpp"
#include "window_platform.hpp"

namespace druvanta::windows_shell {

// The one frameless Win32 window with its WebView2 view. It answers the page bridge's requests
// on its own custom scheme, taking the sender's origin from the Origin header the engine sets
// per frame and the sending view from the event, and hands each call to the command surface.
// Main thread (the STA the runtime calls back on) only.
class WebView2Window final : public DesktopWindow {
public:
    struct Options {
        const AppSettings& settings;
        bool automation = false;         // the build allows it and this run asked for it
        std::function<void()> on_closed;  // after the window was destroyed
    };

    // Why start() failed: a reason for a person, and whether it lies with the runtime.
    struct StartError {
        std::string reason;
        bool runtime_fault = true;  // false: the window system refused the frame
    };

    // Starts the runtime for the window: the environment with its web data under
    // %LOCALAPPDATA%\{identifier}\WebView2 and the bridge's scheme, then the frame (not shown
    // yet) and the view in it with its settings. Dispatches this thread's messages until the
    // runtime answered. The runtime's reasons carry its own error code.
    static std::expected<std::unique_ptr<WebView2Window>, StartError> start(
        Options options, const webview2::WebView2Runtime& runtime, MainThread& main_thread);

    ~WebView2Window() override;
    WebView2Window(const WebView2Window&) = delete;
    WebView2Window& operator=(const WebView2Window&) = delete;

    // What the view needs before its first page: the scripts run at the creation of every
    // document (in every frame), and the event delivery that it joins.
    void prepare(const std::vector<std::string>& user_scripts, EventHub& events);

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
    // A page call waiting for its answer; released on the main thread only.
    struct PendingCall {
        webview2::ComPtr<webview2::ICoreWebView2WebResourceRequestedEventArgs> args;
        webview2::ComPtr<webview2::ICoreWebView2Deferral> deferral;
        std::string origin;
    };
    // Held weakly by answers on their way: an answer for a window that is gone finds nothing.
    struct Calls {
        webview2::ComPtr<webview2::ICoreWebView2Environment> environment;
        std::map<std::uint64_t, PendingCall> pending;
        std::uint64_t last_id = 0;
    };

    WebView2Window(Options options, MainThread& main_thread);

    std::expected<void, std::string> create_frame();
    std::expected<void, std::string> create_environment(const webview2::WebView2Runtime& runtime);
    std::expected<void, std::string> create_view();

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT hit_test(LPARAM point) const;
    void fit_view();
    void destroyed();

    HRESULT on_request(webview2::ICoreWebView2* sender, webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
    void answer_call(std::uint64_t id, PageCall call);
    HRESULT on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
    // The dashboard that cannot be shown: the app's own page (webview2_recovery_win.cpp).
    void watch_navigations();
    HRESULT on_navigation_starting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
    void on_content_loading(webview2::ICoreWebView2ContentLoadingEventArgs* args);
    HRESULT on_navigation_completed(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
    void show_own_page(const std::string& html);
    void start_retry_timer(std::chrono::milliseconds delay);
    void stop_retry_timer();
    void retry_timer_fired();
    static constexpr UINT_PTR kRetryTimer = 1;  // the window's one timer: the next automatic retry
    void script_added();
    void navigate(const std::string& url);
    bool is_own_view(webview2::ICoreWebView2* view) const;

    Options m_options;
    MainThread& m_main_thread;
    EventHub* m_events = nullptr;
    CommandSurface* m_surface = nullptr;
    HWND m_window = nullptr;
    std::shared_ptr<Calls> m_calls = std::make_shared<Calls>();
    webview2::ComPtr<webview2::ICoreWebView2Controller> m_controller;
    webview2::ComPtr<webview2::ICoreWebView2> m_view;
    int m_scripts_pending = 0;               // added scripts the runtime has not confirmed yet
    std::optional<std::string> m_deferred_url;  // load() before the scripts were in place
    std::unique_ptr<recovery::PageRecoveryFlow> m_recovery;
    struct Navigation {
        std::string address;                      // where it went, as it started or was redirected
        std::optional<std::string> turned_away;   // a redirect off the web the window cancelled
    };
    std::map<std::uint64_t, Navigation> m_navigations;  // each navigation under way
    bool m_own_page_asked = false;        // NavigateToString called; its navigation has not started yet
    std::uint64_t m_own_navigation = 0;   // the navigation that loads the app's page, while under way
    std::uint64_t m_document_navigation = 0;  // the navigation of the document that began last, until it completes
    DocumentCallGate m_calls_gate;         // the page's calls, by the status of the document that makes them
};

}  // namespace druvanta::windows_shell
