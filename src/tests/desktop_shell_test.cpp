// The start-up every window platform shares, over a platform that records what it was asked.
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_shell.hpp"
#include "shell_fakes.hpp"

namespace druvanta {
namespace {

// Prints each step to stderr: the steps after the ready event end in the process's exit, so a
// death test reads them there.
class RecordingWindow : public DesktopWindow {
public:
    // Keeps only the address, so the surface must outlive the window's use of it, and call() may
    // run only after this.
    void set_command_surface(CommandSurface& given) override {
        surface = &given;
        step("surface");
    }
    void show() override { step("show"); }
    void present() override { step("present"); }
    void load(const std::string& url) override { step("load " + url); }
    void close() override {}
    void minimize() override {}
    void maximize() override {}
    void unmaximize() override {}
    void toggle_maximize() override {}
    bool start_dragging() override { return false; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    Size inner_size() const override { return {1440, 900}; }
    Position outer_position() const override { return {0, 0}; }
    double scale_factor() const override { return 1.0; }
    bool prefers_dark() const override { return false; }
    std::string title() const override { return "Druvanta"; }
    std::string label() const override { return "main"; }
    std::string current_url() const override { return "http://127.0.0.1:9/dashboard"; }
    void run_script(const std::string& script) override { step("script " + script); }

    // The page's call as the window's own page makes it; prints the answer.
    void call(const std::string& name) {
        // The responder prints the answer when it is given, so its place in the output shows when
        // the command was answered relative to the other steps.
        surface->handle(PageCall{{"main", "http://127.0.0.1:9"}, this, name, "{}"},
                        [](Answer answer) { step("answer " + answer.json()); });
    }

    CommandSurface* surface = nullptr;

    // Static, so that the instance channel and the platform write to the same stream as the
    // window. The tests compare the order of lines across all three.
    static void step(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
};

// What the shell did with the user's one instance, and what it hands on to the shell.
struct InstanceRecord {
    // First lets the start go on to a window. A test sets HandedOver or an error before run() to
    // take the other two ways.
    std::expected<InstanceChannel::Claim, std::string> claim = InstanceChannel::Claim::First;
    // Stays empty until claim() is called. An empty string therefore means the shell did claim,
    // but with no link to give.
    std::optional<std::string> claimed_with;
    std::function<void(std::string)> hand_over;  // set once the shell listens
};

class RecordingInstance : public InstanceChannel {
public:
    // Refers to a record owned by the platform: the shell owns the channel itself, so what the
    // test reads after run() must live outside it.
    explicit RecordingInstance(InstanceRecord& record) : m_record(record) {}
    std::expected<Claim, std::string> claim(std::string_view message) override {
        m_record.claimed_with = std::string(message);
        return m_record.claim;
    }
    void listen(std::function<void(std::string)> on_message) override {
        RecordingWindow::step("listen");
        m_record.hand_over = std::move(on_message);
    }
private:
    InstanceRecord& m_record;
};

class RecordingPlatform : public WindowPlatform {
public:
    std::vector<std::string> program_arguments(int argc, char** argv) override {
        // Skips argv[0], the program's name, which run() puts there.
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    MainThread& main_thread() override { return thread; }
    LinkOpener& link_opener() override { return opener; }
    std::unique_ptr<InstanceChannel> instance_channel(const AppSettings&) override {
        return std::make_unique<RecordingInstance>(instance);
    }
    std::expected<void, std::string> open_display(const AppSettings&) override { return display; }
    std::unique_ptr<DesktopWindow> create_window(WindowOptions options, EventHub& hub) override {
        // Printed before the window exists, so "create" comes ahead of the "surface" step that the
        // shell causes by handing over its commands.
        RecordingWindow::step("create " + options.settings.window.label + " scripts=" +
                              std::to_string(options.user_scripts.size()) + " automation=" +
                              std::to_string(options.automation));
        auto created = std::make_unique<RecordingWindow>();
        // The shell takes ownership on return, so this pointer is good only while the shell keeps
        // the window, as it does during after_ready.
        window = created.get();
        events = &hub;
        return created;
    }
    std::expected<void, std::string> register_url_scheme(const AppSettings& settings) override {
        RecordingWindow::step("register " + settings.url_scheme);
        return registration;
    }
    // Stands in for a real event loop: it runs the ready work once, then the test's own steps, and
    // returns at once. To the shell that return is the end of the loop.
    void run_loop(std::function<void()> on_ready) override {
        loop_ran = true;
        on_ready();
        if (after_ready) after_ready();
    }

    testing::ManualMainThread thread;
    testing::FakeOpener opener;
    std::expected<void, std::string> display;
    std::expected<void, std::string> registration;
    // Read only by tests in which run() returns. Where the process exits inside a death test, the
    // flag is set in the child and the parent never sees it.
    bool loop_ran = false;
    InstanceRecord instance;
    std::function<void()> after_ready;  // what happens while the loop runs
    RecordingWindow* window = nullptr;
    EventHub* events = nullptr;
};

// Builds a C style argument list. The program name goes in before any pointer is taken, because
// inserting moves the strings and would leave earlier pointers stale. The closing null is not
// counted: with one argument, argc is 2 and argv has three entries.
int run(RecordingPlatform& platform, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "druvanta");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return run_desktop_shell(static_cast<int>(arguments.size()), argv.data(), platform);
}

class DesktopShellTest : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs the test up to the exit
    // statement, instead of going on from a fork of a process that may have threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    RecordingPlatform platform;
};

TEST_F(DesktopShellTest, WithoutADisplayTheBuildFailsBeforeTheLoopRuns) {
    // The shell has to report this and return 1 rather than end the process, which is why the test
    // can call run() directly and capture stderr.
    platform.display = std::unexpected("cannot open the display");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(platform, {}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error while building Druvanta desktop: cannot open the display\n");
    EXPECT_FALSE(platform.loop_ran);
}

// The pattern is anchored at both ends, so it is the whole sequence: an added, missing or swapped
// step fails. The scheme is registered before the window is shown, and the shell listens for later
// starts only after the page load.
TEST_F(DesktopShellTest, ReadyCreatesTheWindowRunsTheSetupHookThenLoadsTheDashboard) {
    // The loop's end ends the process with status 0.
    EXPECT_EXIT(run(platform, {}), ::testing::ExitedWithCode(0),
                "^create main scripts=2 automation=0\nsurface\nregister druvanta\nshow\n"
                "load http://127.0.0.1:9/dashboard\nlisten\n$");
}

TEST_F(DesktopShellTest, AutomationIsAskedForOnTheCommandLine) {
    // This build allows it (DRUVANTA_ALLOW_AUTOMATION=1); other arguments do not ask for it.
    EXPECT_EXIT(run(platform, {"--automation"}), ::testing::ExitedWithCode(0), "^create main scripts=2 automation=1\n");
    // A similar argument such as "--automate" must not count, and neither must a link beside it.
    EXPECT_EXIT(run(platform, {"druvanta://open", "--automate"}), ::testing::ExitedWithCode(0),
                "^create main scripts=2 automation=0\n");
}

TEST_F(DesktopShellTest, AFailedSetupHookEndsTheProcessBeforeThePageLoads) {
    // The pattern ends right after the failure message, so a "show" or "load" step after the
    // failed registration would break the match.
    platform.registration = std::unexpected("Access denied. (os error 5)");
    EXPECT_EXIT(run(platform, {}), ::testing::ExitedWithCode(1),
                "\nregister druvanta\nFailed to setup app: Access denied\\. \\(os error 5\\)\n$");
}

TEST_F(DesktopShellTest, ALaterStartHandsItsLinkToTheRunningInstanceAndEndsWithoutAWindow) {
    platform.instance.claim = InstanceChannel::Claim::HandedOver;
    ::testing::internal::CaptureStderr();
    // The link stands behind another argument, and only the link is passed to the claim. The
    // running instance never gets "--automation".
    EXPECT_EQ(run(platform, {"--automation", "druvanta://open/model?id=7"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(platform.instance.claimed_with, "druvanta://open/model?id=7");
    EXPECT_FALSE(platform.loop_ran);

    // Without a link, or with a text that is no link of the scheme, it hands over nothing.
    for (const char* argument : {"--automation", "https://druvanta.example"}) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(run(platform, {argument}), 0);
        // The comparison needs a value that is an empty string. Had the shell not claimed at all,
        // the field would still hold the link from the run above.
        EXPECT_EQ(platform.instance.claimed_with, "");
    }
}

// Failing to claim costs only the check for another window. The pattern ends at the load with no
// "listen" step, since there is no claimed channel to listen on.
TEST_F(DesktopShellTest, WhenTheInstanceCannotBeClaimedTheStartRunsAWindowOfItsOwn) {
    platform.instance.claim = std::unexpected("cannot create /run/user/1000/com.druvanta.desktop: Permission denied");
    EXPECT_EXIT(run(platform, {}), ::testing::ExitedWithCode(0),
                "^Druvanta runs without a check for another window: cannot create /run/user/1000/com\\.druvanta"
                "\\.desktop: Permission denied\ncreate main scripts=2 automation=0\n.*\nload http://127\\.0\\.0\\.1:9/dashboard\n$");
}

TEST_F(DesktopShellTest, AHandedLinkBringsTheWindowToTheFrontAndReachesTheQueryAndThePage) {
    // Runs in the child while the loop is up, after the shell has set hand_over, window and
    // events. Used earlier, those would still be empty.
    platform.after_ready = [&] {
        platform.events->add_view(*platform.window);
        // Subscribes the window as its page would, so that the opened link is delivered to it as a
        // script.
        platform.events->listen(*platform.window, "deep-link://opened");
        platform.window->call("deep_link.get_current");
        platform.instance.hand_over("druvanta://open/model?id=8");
        platform.instance.hand_over("https://evil.example");
        platform.instance.hand_over("");
        // Runs the work that was posted to the main thread. The three messages give two "present"
        // steps, one refusal and a single script, which carries only the link with id=8.
        platform.thread.run_turn();
        // The same query as before the hand-over: it answered id=7 then and must answer id=8 now.
        platform.window->call("deep_link.get_current");
    };
    EXPECT_EXIT(run(platform, {"druvanta://open/model?id=7"}), ::testing::ExitedWithCode(0),
                "\nlisten\nanswer \"druvanta://open/model\\?id=7\"\npresent\n"
                "ignored what another start of Druvanta handed over: not a druvanta: link\npresent\n"
                "script [^\n]*\\[\\[\"deep-link://opened\",\"druvanta://open/model\\?id=8\"\\]\\][^\n]*\n"
                "answer \"druvanta://open/model\\?id=8\"\n$");
}

}  // namespace
}  // namespace druvanta
