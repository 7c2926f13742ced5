/*
 * Checks the command names, their JSON answers and the exit statuses, first on the dispatcher
 * inside the test process and then on the command line program as a process of its own. The
 * dispatcher tests pass a name and a responder, and the responder receives the answer. The program
 * tests compare its standard output and status, each with a temporary home so that no real install
 * tree is touched. The two waiting tests hold the install tree's lock themselves, let the program
 * block on it, and then either release the lock or interrupt the program.
 */
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "dispatcher.hpp"
#include "druvanta/install_tree.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "messages.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::CliRun;
using testing::run_cli;
using testing::write_file;

// Calls a command that answers at once and returns its answer.
Answer call(const Dispatcher& dispatcher, std::string_view name) {
    std::optional<Answer> answer;
    // The responder writes to a local variable, so the command must answer before handle()
    // returns. A later answer would write to a variable that is gone.
    EXPECT_TRUE(dispatcher.handle(name, [&](Answer a) { answer = std::move(a); })) << name;
    EXPECT_TRUE(answer.has_value()) << name;
    return answer.value_or(Answer::failure("no answer"));
}

class DispatcherTest : public testing::HomeFixture {
protected:
    // The environment comes from the base class, which is built before this member, so it is ready
    // when copied in here.
    Dispatcher dispatcher{{.env = env, .platform = Platform::host()}};
};

TEST_F(DispatcherTest, OnlyExactWholeNamesMatch) {
    // Near misses of real names: other case, a space at either end, one letter short, one too
    // many, and a long tail. Matching by prefix or without regard to case would let some of them
    // through.
    const char* rejected[] = {
        "Runtime_State", "RUNTIME_STATE", "runtime_state ", " runtime_state", "runtime_stat", "runtime_states",
        "rollback_runtimex", "remove_enginee", "", "r", "runtime_installed_", "start_runtime", "stop_runtime",
        "runtime_stateXXXXXXXXXXXXXXXX",
    };
    for (const char* name : rejected) {
        bool responded = false;
        EXPECT_FALSE(dispatcher.handle(name, [&](Answer) { responded = true; })) << '"' << name << '"';
        // For an unknown name the return value is the only reply; the caller words the message
        // itself.
        EXPECT_FALSE(responded);
    }
    // The name is repeated exactly as given, so its trailing space makes two spaces before "not
    // found".
    EXPECT_EQ(messages::command_not_found("Runtime_State "), "Command Runtime_State  not found");
}

TEST_F(DispatcherTest, EveryKnownNameIsHandledAndOneLetterOffIsNot) {
    for (auto name : dispatcher.command_names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(dispatcher.handle(name, [](Answer) {}));
        std::string changed(name);
        // Picks a letter that differs from the last one in every case: runtime_state becomes
        // runtime_statx, and a name ending in x would end in y.
        changed.back() = changed.back() == 'x' ? 'y' : 'x';
        EXPECT_FALSE(dispatcher.handle(changed, [](Answer) {}));
    }
}

TEST_F(DispatcherTest, AnswersAreJson) {
    EXPECT_EQ(call(dispatcher, "runtime_installed").json(), "false");
    // Removing what is not there succeeds, while rolling back with nothing to return to is a
    // failure.
    EXPECT_EQ(call(dispatcher, "remove_runtime").json(), "null");
    const Answer nothing = call(dispatcher, "rollback_engine");
    EXPECT_FALSE(nothing.success);
    EXPECT_EQ(nothing.json(), "\"nothing to roll back: no previous version retained\"");

    const fs::path runtime = runtime_dir(root);
    // Only a file under the expected name is needed, as nothing here runs it.
    write_file(version_dir(runtime, "0.3.0") / runtime_executable_name(Platform::host()), "exe");
    write_file(version_dir(runtime, "0.4.0") / runtime_executable_name(Platform::host()), "exe");
    ASSERT_TRUE(activate_version(runtime, "0.3.0"));
    // The order matters: activating 0.4.0 second makes 0.3.0 the previous version, which the
    // rollback below returns to.
    ASSERT_TRUE(activate_version(runtime, "0.4.0"));
    EXPECT_EQ(call(dispatcher, "runtime_installed").json(), "true");
    EXPECT_EQ(call(dispatcher, "rollback_runtime").json(), "\"0.3.0\"");
    // A rollback does not keep the version it left as the new previous one, so a second rollback
    // cannot go forward to 0.4.0 again.
    EXPECT_EQ(call(dispatcher, "rollback_runtime").json(), "\"nothing to roll back: no previous version retained\"");
    EXPECT_EQ(call(dispatcher, "remove_runtime").json(), "null");
    EXPECT_EQ(call(dispatcher, "runtime_installed").json(), "false");
}

TEST(DispatcherWithoutHome, StoreCommandsFailButRuntimeInstalledAnswersFalse) {
    // Answers every variable as unset, so no home can be found on any platform.
    Dispatcher dispatcher({.env = [](std::string_view) { return std::optional<std::string>{}; }});
    for (const char* name : {"runtime_state", "rollback_runtime", "rollback_engine", "remove_runtime", "remove_engine"}) {
        const Answer answer = call(dispatcher, name);
        EXPECT_FALSE(answer.success) << name;
        EXPECT_EQ(answer.json(), "\"Could not resolve the home directory\"") << name;
    }
    // The one question that has an answer without a home: nothing can be installed there, so it is
    // false and not an error.
    const Answer installed = call(dispatcher, "runtime_installed");
    EXPECT_TRUE(installed.success);
    EXPECT_EQ(installed.json(), "false");
}

TEST(Cli, JsonRuntimeStateOnAnEmptyHome) {
    testing::TempDir home;
    const CliRun run = run_cli("--json runtime_state", home.path());
    EXPECT_EQ(run.status, 0);
    // Both engines are listed even when neither is installed, with null for their versions.
    EXPECT_EQ(run.out, R"({"runtimeVersion":null,"runtimePrevious":null,"runtimeBinaryPresent":false,)"
                       R"("installedRuntimeVersions":[],"engines":[{"engine":"mlx","version":null,"previous":null},)"
                       R"({"engine":"cuda","version":null,"previous":null}]})" "\n");
}

#if !defined(_WIN32)  // a shell's cd; on Windows: WindowsLayout in layout_win_test.cpp
// The install tree must not depend on the directory the program was started from.
TEST(Cli, AnEmptyOrRelativeHomeIsNoHomeAndNothingIsCreated) {
    testing::TempDir cwd;
    for (const char* home : {"", "home", "."}) {
        for (const char* command : {"runtime_state", "install_runtime", "remove_engine", "rollback_runtime"}) {
            SCOPED_TRACE(std::string(home) + " " + command);
            // HOME is set for this one command, and the shell's cd decides where a relative home
            // would lead. Error output is dropped so that only the JSON answer is compared.
            const std::string line = "cd '" + cwd.path().string() + "' && HOME='" + home + "' " DRUVANTA_CLI_PATH
                                     " --json " + command + " 2>/dev/null";
            FILE* pipe = ::popen(line.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::string out;
            char buffer[256];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            // pclose gives a wait status, from which the exit code must be taken. The output has
            // been read to its end by then, so the program is not held up by a full pipe.
            const int status = ::pclose(pipe);
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(out, "\"Could not resolve the home directory\"\n");
            // A home of "home" or "." taken relative to the working directory would leave its tree
            // here.
            EXPECT_TRUE(fs::is_empty(cwd.path())) << "something was created in the working directory";
        }
    }
}
#endif

TEST(Cli, ExitStatusTellsSuccessFailureAndUsage) {
    testing::TempDir home;
    // Status 1 is a command that failed, 2 a call that was wrong. An unknown command still answers
    // in JSON, whereas a faulty command line leaves standard output empty.
    const struct { const char* arguments; int status; const char* out; } cases[] = {
        {"--json rollback_runtime", 1, "\"nothing to roll back: no previous version retained\"\n"},
        {"--json remove_engine", 0, "null\n"},
        {"--json Runtime_State", 2, "\"Command Runtime_State not found\"\n"},
        {"--json runtime_state extra", 2, ""},
        {"--json", 2, ""},
        {"--version", 0, "druvanta-cli 0.3.0\n"},
        {"-V", 0, "druvanta-cli 0.3.0\n"},
        {"--jsn runtime_state", 2, ""},
        {"remove_engine --help", 0, "Usage: druvanta-cli [--json] [--verbose] remove_engine\n\n"
                                    "remove_engine: delete every installed cuda engine version\n\n"
                                    "Deletes the cuda engine directory with every version in it.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = run_cli(c.arguments, home.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(Cli, SaysOnceThatItWaitsForAnotherProcessChangingTheTree) {
    testing::TempDir home;
    const fs::path err_file = home.path() / "stderr";
    // Kept in an optional so that the lock can be released in the middle of the test.
    std::optional<InstallTreeLock> held(InstallTreeLock::acquire(home.path() / ".druvanta-runtime", {}).value());
    auto run = std::async(std::launch::async, [&] {
        return run_cli("--json remove_runtime", home.path(), err_file);
    });
    const std::string line = std::string(messages::kWaitingForAnotherInstall) + "\n";
    // Looks every 10 ms, up to 1000 times, so it gives the program about 10 seconds to print the
    // line and goes on as soon as it has.
    for (int i = 0; i < 1000 && testing::read_file(err_file) != line; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The message alone does not prove waiting: the program must also still be running while the
    // lock is held.
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Must come before get(), which would otherwise wait for a program that is itself waiting for
    // this lock.
    held.reset();
    const CliRun done = run.get();
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.out, "null\n");
    // The file is compared as a whole after the end, so a line repeated during the wait would
    // fail.
    EXPECT_EQ(testing::read_file(err_file), line);
}

#if !defined(_WIN32)  // a shell and SIGINT: the Windows console events are tested in the cli walk-through
TEST(Cli, CtrlCEndsAWaitingCommandWithInterruptedOnALineOfItsOwn) {
    testing::TempDir home;
    const fs::path err_file = home.path() / "stderr";
    const fs::path pid_file = home.path() / "pid";
    std::optional<InstallTreeLock> held(InstallTreeLock::acquire(home.path() / ".druvanta-runtime", {}).value());
    // The shell reports the cli's pid and then the cli's own exit status.
    auto run = std::async(std::launch::async, [&] {
        // The program runs in the background so that its pid can be written down, and wait passes
        // its exit status on as the shell's own. A shell without job control starts background
        // commands with SIGINT ignored, so the program must take up the signal itself.
        return run_cli("remove_runtime 2>'" + err_file.string() + "' & echo $! >'" + pid_file.string() + "'; wait $!",
                       home.path());
    });
    const std::string waiting = std::string(messages::kWaitingForAnotherInstall) + "\n";
    for (int i = 0; i < 1000 && testing::read_file(err_file) != waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The signal is sent only once the program is known to be waiting; sent earlier, it could
    // arrive before the program is ready for it.
    ASSERT_EQ(testing::read_file(err_file), waiting);
    ASSERT_EQ(::kill(std::stoi(testing::read_file(pid_file)), SIGINT), 0);
    const CliRun done = run.get();
    // 130 is 128 plus 2, the number of SIGINT, the usual status for a command ended that way. The
    // lock is held to the end of the test, so the command cannot have finished normally.
    EXPECT_EQ(done.status, 130);
    EXPECT_EQ(testing::read_file(err_file), waiting + "Interrupted\n");
}

#endif

}  // namespace
}  // namespace druvanta
