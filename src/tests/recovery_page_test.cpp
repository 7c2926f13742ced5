/*
 * Checks the recovery page's HTML, the addresses its buttons use and the pacing of retries and
 * reloads. The page tests render a report to a string and compare fragments cut out of it. The
 * address tests feed accepted and near-miss addresses to the parsers, where a button counts only
 * with the token its page was made with. The pacing tests pass in their own times or just ask for
 * the next delay, so nothing here waits or needs a window.
 */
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

// Fixed, and of the same form as a generated token (32 lowercase hex digits), so the expected
// button addresses can be written out in full.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Returns the text from the first open marker to the next close marker. A missing open marker
// gives a "(missing ...)" text that shows up in the failed comparison; a missing close marker
// gives the rest of the page.
std::string between(const std::string& page, const std::string& open, const std::string& close) {
    const auto start = page.find(open);
    if (start == std::string::npos) return "(missing " + open + ")";
    const auto end = page.find(close, start + open.size());
    return page.substr(start + open.size(), end - start - open.size());
}

TEST(RecoveryPage, NothingFromTheNetworkBecomesMarkup) {
    // Between them the two values carry the five characters that matter in HTML text and
    // attributes (<, >, &, ' and ") and one template placeholder.
    const Report report{Trouble::HttpError, "http://127.0.0.1:1/dashboard?<script>alert(1)</script>&x='\"",
                        "HTTP 503 <b>Busy</b> {{retry}}"};
    const std::string page = recovery::page_html(report, Theme::Light, kToken);
    EXPECT_EQ(between(page, "<dd id=\"address\">", "</dd>"),
              "http://127.0.0.1:1/dashboard?&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&#39;&quot;");
    // A placeholder's name in a value stays text: values are not searched again.
    EXPECT_EQ(between(page, "<dd id=\"detail\">", "</dd>"), "HTTP 503 &lt;b&gt;Busy&lt;/b&gt; {{retry}}");
    // These two search the whole page, so a raw copy of a value outside the two dd elements fails
    // as well.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST(RecoveryPage, EachTroubleHasItsHeadingAndTheControls) {
    namespace text = messages::recovery;
    // Six of the troubles share the advice to check the connection; the last three each have their
    // own explanation. A new trouble needs its own row here to be covered.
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
        const std::string page =
            recovery::page_html({c.trouble, "https://app.example/dashboard", "why"}, Theme::Dark, kToken);
        // The expected texts go through escape_html because the page escapes them too; an
        // apostrophe in a message would otherwise never match.
        EXPECT_EQ(between(page, "<h1 id=\"what\">", "</h1>"), recovery::escape_html(c.heading));
        EXPECT_EQ(between(page, "<p id=\"explanation\">", "</p>"), recovery::escape_html(c.explanation));
        EXPECT_NE(page.find("<html lang=\"en\" data-theme=\"dark\" "
                            "data-actions=\"druvanta-app://action/0123456789abcdef0123456789abcdef/\">"),
                  std::string::npos);
        for (const auto& id : {"retry", "minimize", "close"}) {
            EXPECT_NE(page.find(std::string("<button type=\"button\" id=\"") + id + "\""), std::string::npos) << id;
        }
        // A placeholder left in the page means the template names a value that was not filled in.
        EXPECT_EQ(page.find("{{"), std::string::npos);
    }
    EXPECT_NE(recovery::page_html({}, Theme::Light, kToken).find("data-theme=\"light\""), std::string::npos);
}

TEST(RecoveryPage, OnlyAddressesWithThePagesSecretAreItsButtons) {
    const std::string token = recovery::new_page_token();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    // Two tokens in a row must differ, or the buttons of an earlier page would still work on a
    // later one.
    EXPECT_NE(recovery::new_page_token(), token);
    const std::string base = recovery::action_base(token);
    EXPECT_EQ(base, "druvanta-app://action/" + token + "/");
    EXPECT_EQ(recovery::action_of(base + "retry", token), Action::Retry);
    EXPECT_EQ(recovery::action_of(base + "close", token), Action::Close);
    EXPECT_EQ(recovery::action_of(base + "minimize", token), Action::Minimize);
    EXPECT_EQ(recovery::action_of(base + "drag", token), Action::Drag);
    const std::string other = recovery::new_page_token();
    // Each address is one step away from a valid one: a query after the name, no name, a capital
    // letter, no token, another page's token, a token cut to 31 characters, another host, and the
    // web scheme. The match is therefore exact, with no trimming or case folding.
    for (const std::string& address : {base + "retry?x", base, base + "Close", std::string("druvanta-app://action/close"),
                                       "druvanta-app://action/" + other + "/close",
                                       "druvanta-app://action/" + token.substr(0, 31) + "/close",
                                       std::string("druvanta-app://recovery/"), "http://druvanta-app/action/" + token + "/retry"}) {
        EXPECT_EQ(recovery::action_of(address, token), std::nullopt) << address;
    }
    // A page without a secret has no buttons anyone can name.
    EXPECT_EQ(recovery::action_of("druvanta-app://action//close", ""), std::nullopt);
}

TEST(RecoveryPage, SchemesOfAddresses) {
    // The scheme comes back in lower case and is compared whole, so druvanta-apps is not the app's
    // own. An address with no colon, nothing before it, a leading digit or a 46-character scheme
    // yields an empty scheme, which is neither own nor web.
    const struct { std::string_view address; std::string_view scheme; bool own; bool web; } cases[] = {
        {"druvanta-app://recovery/", "druvanta-app", true, false},
        {"DRUVANTA-APP:anything", "druvanta-app", true, false},
        {"druvanta-apps://recovery/", "druvanta-apps", false, false},
        {"druvanta-ipc://call/x", "druvanta-ipc", false, false},
        {"http://druvanta-app/", "http", false, true},
        {"HTTPS://127.0.0.1/dashboard", "https", false, true},
        {"about:blank", "about", false, false},
        {"data:text/html,<p>x</p>", "data", false, false},
        {"no scheme here", "", false, false},
        {":empty", "", false, false},
        {"1http://x", "", false, false},
        {"a-scheme-that-goes-on-far-too-long-to-be-named:x", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address));
        EXPECT_EQ(recovery::scheme_of(c.address), c.scheme);
        EXPECT_EQ(recovery::is_own_scheme(c.address), c.own);
        EXPECT_EQ(recovery::is_web_address(c.address), c.web);
    }
}

TEST(ReloadPacing, RetriesWaitLongerUpToHalfAMinuteAndStartOverAfterALoad) {
    RetryDelay delay;
    std::vector<long> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(delay.next().count());
    // Doubling 16 would give 32, so the cap sets in at the sixth delay and holds at 30 from then
    // on.
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
    delay.reset();
    EXPECT_EQ(delay.next().count(), 1);
}

TEST(ReloadPacing, ThreeReloadsAMinuteAtMost) {
    using namespace std::chrono_literals;
    CrashBudget budget;
    // A made-up time point, since allows_reload takes the current time as an argument; the minute
    // passes without any waiting.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_TRUE(budget.allows_reload(start));
    EXPECT_TRUE(budget.allows_reload(start + 1s));
    EXPECT_TRUE(budget.allows_reload(start + 2s));
    // The reloads at 0, 1 and 2 seconds fill the budget. Refused requests are not counted: if this
    // one and the one at 59 seconds were, the request at 60 seconds would be refused too.
    EXPECT_FALSE(budget.allows_reload(start + 3s));
    EXPECT_FALSE(budget.allows_reload(start + 59s));
    // A minute after the first reload there is room for one again, and only one.
    EXPECT_TRUE(budget.allows_reload(start + 60s));
    // The reload at 0 seconds has dropped out, but those at 1, 2 and 60 seconds make three again.
    EXPECT_FALSE(budget.allows_reload(start + 60s));
}

}  // namespace
}  // namespace druvanta
