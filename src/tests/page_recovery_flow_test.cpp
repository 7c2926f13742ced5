#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_recovery_flow.hpp"
#include "recovery_messages.hpp"

namespace druvanta {
namespace {

using namespace std::chrono_literals;
using recovery::PageRecoveryFlow;
using recovery::Trouble;

constexpr char kDashboard[] = "http://127.0.0.1:1/dashboard";

class QueuedMainThread final : public MainThread {
public:
    void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
    // The flow's waits use the window's own timer, not this.
    void post_after(std::chrono::milliseconds, std::function<void()> work) override { queue.push_back(std::move(work)); }
    void run_all() {
        while (!queue.empty()) {
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
    std::deque<std::function<void()>> queue;
};

// The address a button of the page navigates to, as the page's own script makes it.
std::string button_of(const std::string& page, const std::string& name) {
    const std::string attribute = "data-actions=\"";
    const auto start = page.find(attribute);
    if (start == std::string::npos) return "(no buttons)";
    const auto end = page.find('"', start + attribute.size());
    return page.substr(start + attribute.size(), end - start - attribute.size()) + name;
}

// What the window was asked to do, in order: "page: <heading>", "dashboard", "timer <ms>",
// "stop timer", "close", "minimize", "drag", "gone".
struct Window {
    QueuedMainThread main_thread;
    std::vector<std::string> done;
    std::string last_page;
    PageRecoveryFlow flow{main_thread, kDashboard, effects()};

    PageRecoveryFlow::Effects effects() {
        return {
            [this](const std::string& html) {
                last_page = html;
                done.push_back("page");
            },
            [this] { done.push_back("dashboard"); },
            [this](std::chrono::milliseconds delay) { done.push_back("timer " + std::to_string(delay.count())); },
            [this] { done.push_back("stop timer"); },
            [this] { done.push_back("close"); },
            [this] { done.push_back("minimize"); },
            [this] { done.push_back("drag"); },
            [this] { done.push_back("gone"); },
            [] { return false; },
        };
    }
    // The engine shows the page the flow asked for.
    void own_page_commits() { flow.committed(true); }
    std::vector<std::string> take() { return std::exchange(done, {}); }
    // The address a button of the page asked for last navigates to.
    std::string button(const std::string& name) const { return button_of(last_page, name); }
    // A navigation the page's own script starts (a click), and one a server's redirect makes.
    bool click(const std::string& address) { return flow.navigation_allowed({address, false}); }
    bool redirect(const std::string& address) { return flow.navigation_allowed({address, true}); }
};

TEST(PageRecoveryFlow, RetriesWaitOneSecondDoublingToThirtyAndStartAgainAfterALoad) {
    Window window;
    std::vector<std::string> delays;
    for (int attempt = 0; attempt < 7; ++attempt) {
        window.flow.load_started();
        window.flow.cannot_show({Trouble::Unreachable, kDashboard, "refused"});
        window.own_page_commits();
        const auto done = window.take();
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0], "page");
        delays.push_back(done[1]);
        window.flow.retry_timer_fired();
        EXPECT_EQ(window.take(), std::vector<std::string>{"dashboard"});
        window.flow.committed(false);
    }
    EXPECT_EQ(delays, (std::vector<std::string>{"timer 1000", "timer 2000", "timer 4000", "timer 8000", "timer 16000",
                                                 "timer 30000", "timer 30000"}));
    window.flow.load_started();
    window.flow.loaded();
    window.flow.cannot_show({Trouble::Unreachable, kDashboard, "refused"});
    EXPECT_EQ(window.take(), (std::vector<std::string>{"page", "timer 1000"}));
}

TEST(PageRecoveryFlow, TheButtonsActOnlyWhileTheAppsPageIsShownAndNothingOfTheSchemeLoads) {
    Window window;
    // The dashboard is shown: a page claiming the scheme gets nothing, its addresses load nothing.
    window.flow.committed(false);
    for (const char* target : {"druvanta-app://action/close", "druvanta-app://action/retry", "druvanta-app://recovery/",
                               "DRUVANTA-APP://action/minimize"}) {
        EXPECT_FALSE(window.click(target)) << target;
    }
    window.main_thread.run_all();
    EXPECT_TRUE(window.take().empty());
    EXPECT_TRUE(window.click("http://127.0.0.1:1/other"));

    window.flow.cannot_show({Trouble::NameNotFound, kDashboard, "no such host"});
    EXPECT_NE(window.last_page.find(recovery::escape_html(messages::recovery::kNameNotFound)), std::string::npos);
    // Its own load may go on; its buttons are not live before it is shown.
    EXPECT_TRUE(window.click(std::string(recovery::kPageAddress)));
    EXPECT_FALSE(window.click(window.button("close")));
    window.own_page_commits();
    window.take();
    EXPECT_FALSE(window.click(std::string(recovery::kPageAddress)));
    EXPECT_FALSE(window.click(window.button("unknown")));
    EXPECT_FALSE(window.click(window.button("minimize")));
    EXPECT_FALSE(window.click(window.button("drag")));
    // Drag at once (the press is still held), the others on a later turn.
    EXPECT_EQ(window.take(), std::vector<std::string>{"drag"});
    window.main_thread.run_all();
    EXPECT_EQ(window.take(), std::vector<std::string>{"minimize"});
    EXPECT_FALSE(window.click(window.button("retry")));
    window.main_thread.run_all();
    EXPECT_EQ(window.take(), (std::vector<std::string>{"stop timer", "dashboard"}));
    // The retry was cut short by a button: the next one is due again.
    window.flow.superseded();
    EXPECT_EQ(window.take(), std::vector<std::string>{"timer 2000"});
    EXPECT_FALSE(window.click(window.button("close")));
    window.main_thread.run_all();
    EXPECT_EQ(window.take(), std::vector<std::string>{"close"});

    // A retry that failed again shows the page anew; until the new one arrives, the one on the
    // screen still answers its buttons, and then only the new one does.
    const std::string shown_close = window.button("close");
    window.flow.cannot_show({Trouble::TimedOut, kDashboard, "No answer within 30 seconds."});
    window.take();
    EXPECT_NE(window.button("close"), shown_close);
    EXPECT_FALSE(window.click(window.button("close")));
    window.main_thread.run_all();
    EXPECT_TRUE(window.take().empty());
    EXPECT_FALSE(window.click(shown_close));
    window.main_thread.run_all();
    EXPECT_EQ(window.take(), std::vector<std::string>{"close"});
    window.own_page_commits();
    EXPECT_FALSE(window.click(shown_close));
    window.main_thread.run_all();
    EXPECT_TRUE(window.take().empty());
}

TEST(PageRecoveryFlow, NoServerRedirectAndNoOtherDocumentPressesAButton) {
    Window window;
    window.flow.load_started();
    window.flow.cannot_show({Trouble::HttpError, kDashboard, "HTTP 503 Service Unavailable"});
    window.own_page_commits();
    EXPECT_EQ(window.take(), (std::vector<std::string>{"page", "timer 1000"}));
    // A retry is under way while the page is still shown: the server's answer redirects to the
    // buttons' addresses, even with the page's own secret; another document asks without it.
    window.flow.retry_timer_fired();
    EXPECT_EQ(window.take(), std::vector<std::string>{"dashboard"});
    window.flow.load_started();
    for (const char* name : {"close", "minimize", "retry", "drag"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(window.redirect(window.button(name)));
        EXPECT_FALSE(window.redirect("druvanta-app://action/" + std::string(name)));
        EXPECT_FALSE(window.click("druvanta-app://action/" + std::string(name)));
        EXPECT_FALSE(window.click("druvanta-app://action/0123456789abcdef0123456789abcdef/" + std::string(name)));
    }
    window.main_thread.run_all();
    EXPECT_TRUE(window.take().empty());
}

TEST(PageRecoveryFlow, ARedirectOffTheWebIsTurnedAwayAndTheAppsPageSaysWhereItLed) {
    Window window;
    const struct { const char* target; bool followed; } redirects[] = {
        {"https://127.0.0.1:1/elsewhere", true}, {"HTTP://127.0.0.1:1/x", true},
        {"druvanta-app://recovery/", false}, {"druvanta-app://action/close", false}, {"about:blank", false},
        {"data:text/html,<p>x</p>", false}, {"file:///etc/hostname", false}, {"druvanta-ipc://call/runtime_state", false},
    };
    for (const auto& r : redirects) EXPECT_EQ(window.redirect(r.target), r.followed) << r.target;
    // A page's own navigation to about: or data: is no server's doing: the engine goes on.
    EXPECT_TRUE(window.click("about:blank"));

    window.flow.load_started();
    window.flow.redirected_off_the_web(kDashboard, "data:text/html,<p>x</p>");
    EXPECT_EQ(window.take(), (std::vector<std::string>{"page", "timer 1000"}));
    EXPECT_NE(window.last_page.find(recovery::escape_html(messages::recovery::kHttpError)), std::string::npos);
    EXPECT_NE(window.last_page.find(
                  "The server redirected the page to an address the window does not open (data:)."),
              std::string::npos);
    EXPECT_NE(window.last_page.find(kDashboard), std::string::npos);
    EXPECT_EQ(messages::recovery::redirected_off_the_web(""),
              "The server redirected the page to an address the window does not open.");
}

TEST(PageRecoveryFlow, APageProcessThatKeepsDyingEndsOnTheAppsPageWithoutRetries) {
    Window window;
    const auto start = std::chrono::steady_clock::now();
    for (int death = 0; death < 3; ++death) {
        window.flow.page_process_died(messages::recovery::kPageProcessCrashed, start + std::chrono::seconds(death));
        EXPECT_EQ(window.take(), (std::vector<std::string>{"gone", "dashboard"})) << death;
        window.flow.committed(false);
    }
    window.flow.page_process_died(messages::recovery::kPageProcessCrashed, start + 10s);
    EXPECT_EQ(window.take(), (std::vector<std::string>{"gone", "page"}));
    EXPECT_NE(window.last_page.find(messages::recovery::kKeepsCrashing), std::string::npos);
    EXPECT_NE(window.last_page.find(recovery::escape_html(messages::recovery::kPageProcessCrashed)), std::string::npos);
    EXPECT_NE(window.last_page.find(kDashboard), std::string::npos);
    window.own_page_commits();
    // No retry by itself, not even when the network comes back; Retry still works.
    window.flow.network_came_back();
    window.flow.superseded();
    EXPECT_TRUE(window.take().empty());
    window.click(window.button("retry"));
    window.main_thread.run_all();
    EXPECT_EQ(window.take(), std::vector<std::string>{"dashboard"});
    // A minute after the first death, a reload fits again.
    window.flow.committed(false);
    window.flow.page_process_died(messages::recovery::kPageProcessCrashed, start + 60s);
    EXPECT_EQ(window.take(), (std::vector<std::string>{"gone", "dashboard"}));
}

TEST(PageRecoveryFlow, TheNetworkComingBackRetriesAtOnceOnlyOnTheAppsPage) {
    Window window;
    window.flow.network_came_back();
    EXPECT_TRUE(window.take().empty());
    window.flow.cannot_show({Trouble::Untrusted, kDashboard, "The certificate is expired."});
    window.own_page_commits();
    EXPECT_EQ(window.take(), (std::vector<std::string>{"page", "timer 1000"}));
    window.flow.network_came_back();
    EXPECT_EQ(window.take(), (std::vector<std::string>{"stop timer", "dashboard"}));
}

TEST(PageRecoveryFlow, ButtonsPostedBeforeTheWindowWentDoNothing) {
    QueuedMainThread main_thread;
    bool closed = false;
    {
        std::string page;
        PageRecoveryFlow flow(main_thread, kDashboard,
                              {[&](const std::string& html) { page = html; }, [] {}, [](std::chrono::milliseconds) {},
                               [] {}, [&] { closed = true; }, [] {}, [] {}, [] {}, [] { return false; }});
        flow.cannot_show({Trouble::Unreachable, kDashboard, ""});
        flow.committed(true);
        const std::string close = button_of(page, "close");
        flow.navigation_allowed({close, false});
        ASSERT_EQ(main_thread.queue.size(), 1u);
    }
    main_thread.run_all();
    EXPECT_FALSE(closed);
}

}  // namespace
}  // namespace druvanta
