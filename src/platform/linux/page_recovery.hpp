#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "main_thread.hpp"
#include "page_recovery_flow.hpp"
#include "recovery_page.hpp"
#include "reload_pacing.hpp"

namespace druvanta::linux_shell {

// Keeps the window usable when the dashboard is not: a load that failed, a certificate that is
// not trusted, a redirect off the web or an error status for the page itself shows the app's own
// page (with Retry, Minimize, Close and a title strip), and the dashboard is tried again by itself
// with a growing delay and at once when the network comes back. A page answered with an error
// status is turned away before its document begins: none of it runs, the page bridge included.
// A page whose process died is reloaded, a few times a minute at most; beyond that the app's page
// says so. Main thread only.
class PageRecovery {
public:
    struct Hooks {
        std::function<void()> close;
        std::function<void()> minimize;
        std::function<void()> start_dragging;
        std::function<void()> page_gone;     // the page's process died: its listeners went with it
        std::function<bool()> prefers_dark;
    };

    // Registers the app's page scheme on context (nothing is ever loaded from it) and watches view;
    // work the engine's signals ask for runs on a later turn of main_thread.
    PageRecovery(WebKitWebContext* context, WebKitWebView* view, MainThread& main_thread, std::string dashboard_url,
                 Hooks hooks);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

private:
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
    static gboolean on_tls_errors(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    bool turn_away_error_status(WebKitResponsePolicyDecision* decision);
    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

    void show(recovery::Report report);
    void start_retry_timer(std::chrono::milliseconds delay);
    void cancel_retry();
    void watch_for_an_answer();
    void stop_watching_for_an_answer();

    WebKitWebView* m_view;
    MainThread& m_main_thread;
    std::string m_dashboard_url;
    Hooks m_hooks;
    GNetworkMonitor* m_monitor = nullptr;
    gulong m_monitor_handler = 0;
    guint m_retry_source = 0;
    guint m_answer_source = 0;        // the limit on the load under way, until it commits or fails
    std::string m_load_address;       // the address the load under way started with
    std::optional<recovery::Report> m_turned_away;  // the error status of the load under way, turned away
    std::string m_turned_away_redirect;  // where a redirect the window turned away led, during the load
    recovery::PageRecoveryFlow m_flow;  // what to do, as on every platform
};

}  // namespace druvanta::linux_shell
