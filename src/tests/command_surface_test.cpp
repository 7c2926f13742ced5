#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command_surface.hpp"
#include "messages.hpp"
#include "shell_fakes.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::FakeOpener;
using testing::FakeView;
using testing::FakeWindow;
using testing::ManualMainThread;

constexpr const char* kDashboard = "http://127.0.0.1:8787/dashboard";

TEST(PermissionRule, AdmitsOnlyTheMainWindowOnTheDashboardsOrigin) {
    const auto rule = PermissionRule::for_dashboard("main", kDashboard);
    ASSERT_TRUE(rule);
    const struct { const char* label; std::optional<std::string> origin; bool admitted; } cases[] = {
        {"main", "http://127.0.0.1:8787", true},
        {"main", "HTTP://127.0.0.1:8787", true},
        {"other", "http://127.0.0.1:8787", false},
        {"", "http://127.0.0.1:8787", false},
        {"main", "https://127.0.0.1:8787", false},
        {"main", "http://localhost:8787", false},
        {"main", "http://127.0.0.1:8788", false},
        {"main", "http://127.0.0.1", false},
        {"main", "null", false},
        {"main", "", false},
        {"main", std::nullopt, false},
        {"main", "http://127.0.0.1:8787@evil.example", false},
        {"main", "druvanta-ipc://call", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.origin.value_or("(none)"));
        EXPECT_EQ(rule->admits(Caller{c.label, c.origin}), c.admitted);
    }
}

TEST(PermissionRule, DefaultPortsCompareEqualToExplicitOnes) {
    const auto rule = PermissionRule::for_dashboard("main", "https://app.druvanta.example/dashboard");
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->admits(Caller{"main", "https://app.druvanta.example"}));
    EXPECT_TRUE(rule->admits(Caller{"main", "https://app.druvanta.example:443"}));
    EXPECT_FALSE(rule->admits(Caller{"main", "http://app.druvanta.example"}));
    EXPECT_FALSE(PermissionRule::for_dashboard("main", "file:///dashboard"));
}

// A window with its parts wired as the shell wires them, with fakes for the platform.
class SurfaceTest : public testing::HomeFixture {
protected:
    AppSettings settings = [] {
        AppSettings s;
        s.dashboard_url = kDashboard;
        return s;
    }();
    PermissionRule rule = *PermissionRule::for_dashboard("main", kDashboard);
    ManualMainThread main_thread;
    EventHub events{main_thread, rule};
    Dispatcher dispatcher{{.env = env}};
    FakeWindow window;
    FakeOpener opener;
    FakeView view{"main", "http://127.0.0.1:8787/dashboard"};
    DeepLinkHandler deep_links{"druvanta", std::string("druvanta://open?x=1"), events};
    CommandSurface surface{{settings, rule, dispatcher, window, opener, events, deep_links}};

    Answer call(std::string name, std::string args = "{}", Caller caller = {"main", "http://127.0.0.1:8787"}) {
        std::optional<Answer> answer;
        surface.handle(PageCall{std::move(caller), &view, std::move(name), std::move(args)},
                       [&](Answer a) {
                           EXPECT_FALSE(answer) << "answered twice";
                           answer = std::move(a);
                       });
        EXPECT_TRUE(answer) << "not answered";
        return answer.value_or(Answer::failure("no answer"));
    }
    static Answer refused(const std::string& name) { return Answer::failure(messages::not_allowed_by_acl(name)); }
};

void expect_answer(const Answer& actual, const Answer& expected) {
    EXPECT_EQ(actual.success, expected.success);
    EXPECT_EQ(actual.json(), expected.json());
}

// A success, as the JSON the page receives.
void expect_ok(const Answer& actual, std::string_view json) {
    EXPECT_TRUE(actual.success) << actual.message;
    EXPECT_EQ(actual.json(), json);
}

TEST_F(SurfaceTest, OtherCallersAreRefusedForCommandsAndBuiltinsAndRunNothing) {
    const Caller strangers[] = {
        {"main", "http://127.0.0.1:9999"}, {"main", std::nullopt}, {"main", "null"}, {"other", "http://127.0.0.1:8787"}};
    for (const auto& caller : strangers) {
        SCOPED_TRACE(caller.window_label + " " + caller.origin_header.value_or("(none)"));
        for (const char* name : {"remove_runtime", "install_runtime", "window.close", "opener.open_url",
                                 "event.listen", "deep_link.get_current"}) {
            expect_answer(call(name, R"({"url":"https://x.example","event":"e"})", caller), refused(name));
        }
    }
    EXPECT_TRUE(window.actions.empty());
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(SurfaceTest, UnknownNamesReachTheDispatcherWhateverTheCaller) {
    for (const Caller& caller : {Caller{"main", "http://127.0.0.1:8787"}, Caller{"other", "http://evil.example"}}) {
        for (std::string name : std::vector<std::string>{"Runtime_State", "runtime_state ", "window.Close",
                                                         std::string("runtime\0state", 13), ""}) {
            SCOPED_TRACE(name);
            expect_answer(call(name, "{}", caller), Answer::failure(messages::command_not_found(name)));
        }
    }
}

TEST_F(SurfaceTest, BuiltinsOutsideTheSetAreRefusedEvenForTheDashboard) {
    for (const auto& entry : builtin_table()) {
        if (entry.grant == Grant::Granted) continue;
        SCOPED_TRACE(entry.name);
        expect_answer(call(std::string(entry.name), R"({"title":"x","width":1})"), refused(std::string(entry.name)));
    }
    EXPECT_TRUE(window.actions.empty());
}

// Each granted built-in runs for the dashboard: none falls through to a refusal, and no name is
// both a built-in and one of the twelve commands (the built-in would hide the command).
TEST_F(SurfaceTest, EveryGrantedBuiltinRunsForTheDashboard) {
    std::set<std::string_view> names;
    for (const auto& entry : builtin_table()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second) << "listed twice";
        EXPECT_EQ(find_builtin(entry.name), &entry);
        EXPECT_EQ(find_command(entry.name), nullptr);
        if (entry.grant == Grant::Refused) continue;
        const Answer answer = call(std::string(entry.name), R"({"event":"e","url":"https://x.example","path":"/tmp"})");
        EXPECT_NE(answer.message, messages::not_allowed_by_acl(std::string(entry.name)));
        EXPECT_TRUE(answer.success) << answer.message;
    }
    EXPECT_EQ(find_builtin("Window.close"), nullptr);
    EXPECT_EQ(find_builtin("window.close "), nullptr);
}

TEST_F(SurfaceTest, TheDashboardReachesTheCommandsWhateverArgumentsItSends) {
    for (const char* args : {"{}", R"({"kind":"mlx"})", "not json", "[1,2]", ""}) {
        SCOPED_TRACE(args);
        expect_ok(call("runtime_installed", args), "false");
        expect_ok(call("remove_engine", args), "null");
    }
}

TEST_F(SurfaceTest, WindowBuiltinsControlTheWindowAndAnswerQueries) {
    expect_ok(call("window.minimize"), "null");
    expect_ok(call("window.toggle_maximize"), "null");
    expect_ok(call("window.is_maximized"), "true");
    expect_ok(call("window.unmaximize"), "null");
    expect_ok(call("window.start_dragging"), "null");
    window.button_held = false;
    expect_answer(call("window.start_dragging"), Answer::failure(messages::kNoButtonHeldForDragging));
    expect_ok(call("window.close"), "null");
    EXPECT_EQ(window.actions, (std::vector<std::string>{"minimize", "maximize", "unmaximize", "drag", "drag", "close"}));
    expect_ok(call("window.inner_size"), R"({"width":1440.0,"height":900.0})");
    expect_ok(call("window.outer_position"), R"({"x":240.0,"y":90.0})");
    expect_ok(call("window.scale_factor"), "2.0");
    expect_ok(call("window.theme"), R"("dark")");
    expect_ok(call("app.name"), R"("Druvanta")");
    expect_ok(call("app.version"), R"("0.3.0")");
    expect_ok(call("deep_link.get_current"), R"("druvanta://open?x=1")");
}

TEST_F(SurfaceTest, TheOpenerOpensOnlyMailHttpAndHttps) {
    const struct { const char* url; bool opened; } cases[] = {
        {"https://druvanta.example/docs", true}, {"http://127.0.0.1/", true}, {"mailto:help@druvanta.example", true},
        {"tel:+15550100", false}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"HTTPS://druvanta.example", false}, {"ftp://druvanta.example", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string args = std::string(R"({"url":")") + c.url + R"("})";
        expect_answer(call("opener.open_url", args), c.opened ? Answer::ok() : refused("opener.open_url"));
    }
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://druvanta.example/docs", "http://127.0.0.1/",
                                                       "mailto:help@druvanta.example"}));
    expect_answer(call("opener.open_url", "{}"),
                  Answer::failure(messages::invalid_arguments("opener.open_url", "url")));
    expect_answer(call("opener.open_url", "{\"url\":"), Answer::failure(messages::invalid_arguments("opener.open_url", "url")));
}

TEST_F(SurfaceTest, EventsReachListeningDashboardPagesOnlyInOneScriptPerTurn) {
    FakeView stranger{"main", "http://evil.example/"};
    FakeView other_window{"other", "http://127.0.0.1:8787/dashboard"};
    events.add_view(view);
    events.add_view(stranger);
    events.add_view(other_window);
    expect_ok(call("event.listen", R"({"event":"installer://progress"})"), "null");
    events.listen(stranger, "installer://progress");
    events.listen(other_window, "installer://progress");

    events.emit("installer://progress", R"({"n":1})");
    events.emit("other", R"({"n":2})");
    events.emit("installer://progress", R"({"n":3})");
    EXPECT_EQ(main_thread.run_turn(), 1u);  // one flush for everything that arrived
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(view.scripts[0], EventHub::delivery_script("http://127.0.0.1:8787", {{"installer://progress", R"({"n":1})"},
                                                                                   {"installer://progress", R"({"n":3})"}}));
    EXPECT_TRUE(stranger.scripts.empty());
    EXPECT_TRUE(other_window.scripts.empty());
    main_thread.end_delays();  // a quiet pace: the next event goes out on the next turn

    // The page's own events travel as JSON written anew, never as the page's text.
    expect_ok(call("event.emit", R"({"event":"other","payload":{"a":[1,"</script>"]}})"), "null");
    main_thread.run_turn();
    EXPECT_EQ(view.scripts.size(), 1u);  // nobody listens to "other"
    main_thread.end_delays();
    call("event.listen", R"({"event":"other"})");
    call("event.emit", R"({"event":"other","payload":{"a" : [1, "x"]}})");
    main_thread.run_turn();
    ASSERT_EQ(view.scripts.size(), 2u);
    EXPECT_NE(view.scripts[1].find(R"(["other",{"a":[1,"x"]}])"), std::string::npos) << view.scripts[1];
    main_thread.end_delays();

    // A new page starts with no listeners.
    events.forget_listeners(view);
    events.emit("installer://progress", "{}");
    main_thread.run_turn();
    EXPECT_EQ(view.scripts.size(), 2u);
}

TEST_F(SurfaceTest, AThousandEventsInOneTurnBecomeOneEvaluation) {
    events.add_view(view);
    events.listen(view, "installer://progress");
    for (int i = 0; i < 1000; ++i) events.emit("installer://progress", std::to_string(i));
    EXPECT_EQ(main_thread.run_turn(), 1u);
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_NE(view.scripts[0].find(R"(["installer://progress",998],["installer://progress",999]]))"), std::string::npos);
}

TEST_F(SurfaceTest, EventsGoOutAtMostOncePerPaceEveryOneInOrder) {
    const char* progress = "installer://progress";
    events.add_view(view);
    events.listen(view, progress);

    events.emit(progress, "1");
    EXPECT_EQ(main_thread.run_turn(), 1u);  // after a quiet pace: on the next turn
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(main_thread.delays, std::vector{EventHub::pace});

    // Within the pace nothing goes out; its end brings all of it in one evaluation.
    events.emit(progress, "2");
    events.emit(progress, "3");
    EXPECT_EQ(main_thread.run_turn(), 0u);
    EXPECT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(main_thread.end_delays(), 1u);
    ASSERT_EQ(view.scripts.size(), 2u);
    EXPECT_EQ(view.scripts[1], EventHub::delivery_script("http://127.0.0.1:8787", {{progress, "2"}, {progress, "3"}}));

    // A pace with nothing to send ends the pacing: no timer runs while the install is idle.
    EXPECT_EQ(main_thread.end_delays(), 1u);
    EXPECT_TRUE(main_thread.delayed.empty());
    events.emit(progress, "4");
    EXPECT_EQ(main_thread.run_turn(), 1u);
    ASSERT_EQ(view.scripts.size(), 3u);
    EXPECT_NE(view.scripts[2].find(R"(["installer://progress",4])"), std::string::npos);
}

TEST_F(SurfaceTest, ATasksAnswerNeverOvertakesTheEventsSentBeforeIt) {
    events.add_view(view);
    events.listen(view, "installer://progress");
    events.emit("installer://progress", "1");
    main_thread.run_turn();
    events.emit("installer://progress", "2");  // waits for the pace to end

    // Answered the way the windows answer: on the main thread, through a posted finish.
    std::optional<std::size_t> scripts_before_answer;
    const auto answer = [&](const char* command) {
        scripts_before_answer.reset();
        surface.handle(PageCall{{"main", "http://127.0.0.1:8787"}, &view, command, "{}"}, [&](Answer) {
            main_thread.post([&] { scripts_before_answer = view.scripts.size(); });
        });
        main_thread.run_turn();
        EXPECT_TRUE(scripts_before_answer) << command;
        return scripts_before_answer.value_or(0);
    };
    // A command that answers at once sends no events and leaves them to the pace.
    EXPECT_EQ(answer("runtime_state"), 1u);
    // A queued command's answer (here given at once: no worker) goes after them.
    EXPECT_EQ(answer("remove_runtime"), 2u);
    EXPECT_NE(view.scripts[1].find(R"(["installer://progress",2])"), std::string::npos);

    // The pace's end then finds nothing left to send twice.
    main_thread.end_delays();
    EXPECT_EQ(view.scripts.size(), 2u);
}

TEST(DeliveryScript, RunsOnlyOnThePageOfTheDashboardsOrigin) {
    const std::string script = EventHub::delivery_script("http://127.0.0.1:8787", {{"e", "null"}});
    EXPECT_EQ(script, "(function(){if(window.location.origin!==\"http://127.0.0.1:8787\"||typeof "
                      "window.__druvantaDeliver!=='function')return;window.__druvantaDeliver([[\"e\",null]]);})();");
    EXPECT_EQ(origin_text(*parse_origin("https://a.example:443/x")), "https://a.example");
    EXPECT_EQ(origin_text(*parse_origin("http://a.example:8080")), "http://a.example:8080");
}

}  // namespace
}  // namespace druvanta
