#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "main_thread.hpp"
#include "recovery_page.hpp"
#include "reload_pacing.hpp"

namespace druvanta::recovery {

// What the window does when the dashboard cannot be shown, the same on every platform: the app's
// own page with the reason, automatic retries after a growing delay (and at once when the network
// came back), the page's buttons acted on only when the page the view shows asked for them (its
// secret in the address; never a server's redirect), a load redirected off the web turned away
// with the app's page saying where it led, and a page process that died reloaded a few times a
// minute at most, then the app's page saying so. The
// platform's window tells it what its engine reports and carries out what it asks. Main thread
// only; the buttons act on a later turn, the engine being in the middle of a navigation then.
class PageRecoveryFlow {
public:
    struct Effects {
        std::function<void(const std::string& html)> show_page;  // the app's page, in place of the view's document
        std::function<void()> load_dashboard;
        std::function<void(std::chrono::milliseconds)> start_retry_timer;  // one timer: replaces one still pending
        std::function<void()> stop_retry_timer;
        std::function<void()> close;
        std::function<void()> minimize;
        std::function<void()> start_dragging;
        std::function<void()> page_gone;  // the page's process died: its listeners went with it
        std::function<bool()> prefers_dark;
    };

    // dashboard_url: what a retry loads. The platform stops its timer itself when it goes.
    PageRecoveryFlow(MainThread& main_thread, std::string dashboard_url, Effects effects);
    PageRecoveryFlow(const PageRecoveryFlow&) = delete;
    PageRecoveryFlow& operator=(const PageRecoveryFlow&) = delete;

    // The dashboard (or the page the view went to) cannot be shown: the app's page says why.
    void cannot_show(Report report);
    // A load of a page other than the app's began: its outcome is still open.
    void load_started() { m_load_failed = false; }
    // The load under way has failed; the app's page follows on a later turn (cannot_show).
    void load_failing() { m_load_failed = true; }
    // A document committed; own: it is the app's page (the view's address is the page's).
    void committed(bool own);
    // A page other than the app's loaded: the next trouble starts again from the shortest wait.
    void loaded();
    // A load ended because another took its place or the window turned it away.
    void superseded();
    // The page's process died; reason: why, in plain words.
    void page_process_died(std::string_view reason, std::chrono::steady_clock::time_point now);
    // A navigation of the view the engine asks about before it goes on.
    struct Navigation {
        std::string_view target;
        bool redirect = false;  // a server's redirect of a load under way
    };
    // Whether the engine may go on with it: never to the app's page scheme (but the app's own load
    // of its page), and a redirect only to a web page. A button's address acts when the app's page
    // shown now asked for it (the address carries that page's secret) and no server redirected
    // there.
    bool navigation_allowed(const Navigation& navigation);
    // The load of address was redirected to target, which is no web page: the app's page says so.
    void redirected_off_the_web(std::string address, std::string_view target);
    void retry_timer_fired();
    void network_came_back();

private:
    void act(Action action);
    void retry_now();
    void schedule_retry();
    void cancel_retry();

    MainThread& m_main_thread;
    std::string m_dashboard_url;
    Effects m_effects;
    RetryDelay m_delay;
    CrashBudget m_crashes;
    bool m_retry_pending = false;
    bool m_loading_own_page = false;   // the app's page load this object started, until it commits
    bool m_showing_own_page = false;   // the app's page is what the view shows
    bool m_retries_by_itself = false;  // the trouble shown is one that automatic retries may cure
    bool m_load_failed = false;        // the current load ended on the app's page
    std::string m_loading_token;       // the secret of the app's page being loaded
    std::string m_shown_token;         // the secret of the app's page shown, empty when none is
    // Work posted for a later turn finds the flow gone when the window went first.
    Lifeline m_lifeline;
};

}  // namespace druvanta::recovery
