#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recovery_messages.hpp"
#include "recovery_page.hpp"
#include "reload_pacing.hpp"

namespace druvanta {
namespace {

using recovery::Action;
using recovery::Report;
using recovery::Theme;
using recovery::Trouble;

std::string between(const std::string& page, const std::string& open, const std::string& close) {
    const auto start = page.find(open);
    if (start == std::string::npos) return "(missing " + open + ")";
    const auto end = page.find(close, start + open.size());
    return page.substr(start + open.size(), end - start - open.size());
}

TEST(RecoveryPage, NothingFromTheNetworkBecomesMarkup) {
    const Report report{Trouble::HttpError, "http://127.0.0.1:1/dashboard?<script>alert(1)</script>&x='\"",
                        "HTTP 503 <b>Busy</b> {{retry}}"};
    const std::string page = recovery::page_html(report, Theme::Light);
    EXPECT_EQ(between(page, "<dd id=\"address\">", "</dd>"),
              "http://127.0.0.1:1/dashboard?&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&#39;&quot;");
    // A placeholder's name in a value stays text: values are not searched again.
    EXPECT_EQ(between(page, "<dd id=\"detail\">", "</dd>"), "HTTP 503 &lt;b&gt;Busy&lt;/b&gt; {{retry}}");
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST(RecoveryPage, EachTroubleHasItsHeadingAndTheControls) {
    namespace text = messages::recovery;
    const struct { Trouble trouble; std::string_view heading; std::string_view explanation; } cases[] = {
        {Trouble::Unreachable, text::kUnreachable, text::kCheckConnection},
        {Trouble::NameNotFound, text::kNameNotFound, text::kCheckConnection},
        {Trouble::TimedOut, text::kTimedOut, text::kCheckConnection},
        {Trouble::Offline, text::kOffline, text::kCheckConnection},
        {Trouble::ConnectionReset, text::kConnectionReset, text::kCheckConnection},
        {Trouble::ProxyRefused, text::kProxyRefused, text::kCheckConnection},
        {Trouble::Untrusted, text::kUntrusted, text::kUntrustedExplained},
        {Trouble::HttpError, text::kHttpError, text::kServerTrouble},
        {Trouble::KeepsCrashing, text::kKeepsCrashing, text::kCrashesExplained},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.heading));
        const std::string page = recovery::page_html({c.trouble, "https://app.example/dashboard", "why"}, Theme::Dark);
        EXPECT_EQ(between(page, "<h1 id=\"what\">", "</h1>"), recovery::escape_html(c.heading));
        EXPECT_EQ(between(page, "<p id=\"explanation\">", "</p>"), recovery::escape_html(c.explanation));
        EXPECT_NE(page.find("<html lang=\"en\" data-theme=\"dark\">"), std::string::npos);
        for (const auto& id : {"retry", "minimize", "close"}) {
            EXPECT_NE(page.find(std::string("<button type=\"button\" id=\"") + id + "\""), std::string::npos) << id;
        }
        EXPECT_EQ(page.find("{{"), std::string::npos);
    }
    EXPECT_NE(recovery::page_html({}, Theme::Light).find("data-theme=\"light\""), std::string::npos);
}

TEST(RecoveryPage, OnlyTheButtonsAddressesAreActions) {
    EXPECT_EQ(recovery::action_of("druvanta-app://action/retry"), Action::Retry);
    EXPECT_EQ(recovery::action_of("druvanta-app://action/close"), Action::Close);
    EXPECT_EQ(recovery::action_of("druvanta-app://action/minimize"), Action::Minimize);
    EXPECT_EQ(recovery::action_of("druvanta-app://action/drag"), Action::Drag);
    for (const char* other : {"druvanta-app://action/retry?x", "druvanta-app://action/", "druvanta-app://recovery/",
                              "http://druvanta-app/action/retry", "druvanta-app://action/Close"}) {
        EXPECT_EQ(recovery::action_of(other), std::nullopt) << other;
    }
    EXPECT_TRUE(recovery::is_own_scheme("druvanta-app://recovery/"));
    EXPECT_TRUE(recovery::is_own_scheme("DRUVANTA-APP:anything"));
    EXPECT_FALSE(recovery::is_own_scheme("druvanta-apps://recovery/"));
    EXPECT_FALSE(recovery::is_own_scheme("http://druvanta-app/"));
    EXPECT_FALSE(recovery::is_own_scheme("druvanta-ipc://call/x"));
}

TEST(ReloadPacing, RetriesWaitLongerUpToHalfAMinuteAndStartOverAfterALoad) {
    RetryDelay delay;
    std::vector<long> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(delay.next().count());
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
    delay.reset();
    EXPECT_EQ(delay.next().count(), 1);
}

TEST(ReloadPacing, ThreeReloadsAMinuteAtMost) {
    using namespace std::chrono_literals;
    CrashBudget budget;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_TRUE(budget.allows_reload(start));
    EXPECT_TRUE(budget.allows_reload(start + 1s));
    EXPECT_TRUE(budget.allows_reload(start + 2s));
    EXPECT_FALSE(budget.allows_reload(start + 3s));
    EXPECT_FALSE(budget.allows_reload(start + 59s));
    // A minute after the first reload there is room for one again, and only one.
    EXPECT_TRUE(budget.allows_reload(start + 60s));
    EXPECT_FALSE(budget.allows_reload(start + 60s));
}

}  // namespace
}  // namespace druvanta
