#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "dispatcher.hpp"
#include "runtime_process.hpp"
#include "runtime_test_support.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace druvanta {
namespace {

using namespace druvanta::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class RuntimeCommandsTest : public HomeFixture {
protected:
    void TearDown() override {
        runtime.stop();
        EXPECT_THAT(children_of_this_process(), IsEmpty());
    }
    Answer call(std::string_view name) {
        std::optional<Answer> answer;
        EXPECT_TRUE(dispatcher.handle(name, [&](Answer a) { answer = std::move(a); })) << name;
        return answer.value_or(Answer::failure("no answer"));
    }
    RuntimeProcess runtime{env};
    Dispatcher dispatcher{{.env = env, .runtime = &runtime}};
};

TEST_F(RuntimeCommandsTest, StartAnswersTrueOrTheFailureTextAndStopAnswersNull) {
    EXPECT_EQ(call("stop_runtime").json(), "null");
    Answer answer = call("start_runtime");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.json(), "\"Could not resolve the runtime directory\"");

    install_runtime(root, "0.3.0", shell_script("exit 0"), fs::perms(0644));
    answer = call("start_runtime");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.json(), "\"Failed to start runtime: Permission denied (os error 13)\"");

    install_runtime(root, "0.3.0", shell_script("exec sleep 600"));
    for (int i = 0; i < 2; ++i) {
        answer = call("start_runtime");
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.json(), "true");
    }
    EXPECT_EQ(children_of_this_process().size(), 1u);
    EXPECT_EQ(call("stop_runtime").json(), "null");
    EXPECT_THAT(children_of_this_process(), IsEmpty());
    EXPECT_EQ(call("stop_runtime").json(), "null");
}

// The command-line front end, started with its standard output on a pipe.
class RunningCli {
public:
    RunningCli(const fs::path& home, const char* command) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        std::vector<std::string> variables{"HOME=" + home.string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("HOME=")) variables.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string path = DRUVANTA_CLI_PATH;
        std::string json = "--json";
        std::string name = command;
        char* argv[] = {path.data(), json.data(), name.data(), nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        const int error = ::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        m_out = ends[0];
        if (error != 0) throw std::runtime_error("cannot start the cli");
    }
    ~RunningCli() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        ::close(m_out);
    }
    pid_t pid() const { return m_pid; }
    // The next line of its output, or what came before its end.
    std::string read_line() {
        std::string line;
        char c;
        while (::read(m_out, &c, 1) == 1) {
            line += c;
            if (c == '\n') break;
        }
        return line;
    }
    // Its exit status, or -1 when a signal ended it.
    int wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
private:
    pid_t m_pid = -1;
    int m_out = -1;
};

class CliHoldsTheRuntime : public ::testing::TestWithParam<int> {};

// Every way the cli can end (Ctrl+C, a termination request, a closed terminal, Ctrl+\, and a kill
// it cannot handle) ends the runtime and what the runtime started.
TEST_P(CliHoldsTheRuntime, UntilInterruptedThenStopsIt) {
    TempDir home;
    const fs::path ready = home.path() / "ready";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    install_runtime(home.path() / ".druvanta-runtime", "0.3.0", runtime_with_grandchild(ready));
    RunningCli cli(home.path(), "start_runtime");
    ASSERT_EQ(cli.read_line(), "true\n");
    EXPECT_EQ(read_file(ready), "ready\n");
    const std::vector<long> runtimes = children_of(cli.pid());
    ASSERT_EQ(runtimes.size(), 1u);
    ASSERT_GE(live_members_of_group(runtimes.front()).size(), 2u) << "the runtime leads a group of its own";
    // The cli holds SIGINT, SIGTERM and SIGCHLD back for itself; the runtime gets them as usual.
    // (glibc's spawn leaves its own two internal signals, 32 and 33, ignored; only 1 to 31 count.)
    const std::string status = read_file("/proc/" + std::to_string(runtimes.front()) + "/status");
    EXPECT_THAT(status, HasSubstr("\nSigBlk:\t0000000000000000\n"));
    const auto ignored = status.find("\nSigIgn:\t");
    ASSERT_NE(ignored, std::string::npos);
    EXPECT_EQ(std::stoull(status.substr(ignored + 9, 16), nullptr, 16) & 0x7fffffffu, 0u) << status;

    // Another front end's stop leaves a runtime it did not start alone.
    const CliRun other = run_cli("--json stop_runtime", home.path());
    EXPECT_EQ(other.out, "null\n");
    EXPECT_THAT(children_of(cli.pid()), ElementsAre(runtimes.front()));

    ASSERT_EQ(::kill(cli.pid(), GetParam()), 0);
    EXPECT_EQ(cli.wait(), GetParam() == SIGKILL ? -1 : 0);
    EXPECT_THAT(wait_for_empty_group(runtimes.front()), IsEmpty()) << "the runtime or its child outlived the cli";
}

INSTANTIATE_TEST_SUITE_P(Signals, CliHoldsTheRuntime, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// What plays the shell: the cli, or a forked child of the test with every signal at its
// default and none blocked (the cli handles or blocks a few, which its watchdog would inherit).
enum class Shell { Cli, Bare };

// A shell holding a runtime that starts a child of its own in its group, to be killed with
// kill -9 once the runtime has done what the test asks of it.
class ShellKilledWhileHoldingTheRuntime : public HomeFixture {
protected:
    ShellKilledWhileHoldingTheRuntime() { EXPECT_EQ(::mkfifo(m_ready.c_str(), 0600), 0); }
    // Whatever way the test ended, nothing of the group is left to the machine.
    ~ShellKilledWhileHoldingTheRuntime() override {
        m_cli.reset();
        if (m_bare > 0) kill_bare_shell();
        if (m_group > 1) {
            for (long pid : wait_for_empty_group(m_group)) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    // Starts the shell on a runtime that ignores the signals given (numbers, blank-separated),
    // starts its child, then runs body, which writes "ready" to ready(); answers the runtime's
    // group once that has arrived, or 0.
    long start(Shell shell, const std::string& ignored, const std::string& body) {
        install_runtime(root, "0.3.0", shell_script("trap '' " + ignored + "\nsleep 600 &\n" + body + "\nwait"));
        if (shell == Shell::Cli) {
            m_cli.emplace(home.path(), "start_runtime");
            EXPECT_EQ(m_cli->read_line(), "true\n");
        } else {
            EXPECT_TRUE(start_bare_shell());
        }
        EXPECT_EQ(read_file(m_ready), "ready\n");
        const std::vector<long> runtimes = children_of(shell == Shell::Cli ? m_cli->pid() : m_bare);
        EXPECT_EQ(runtimes.size(), 1u);
        if (runtimes.size() != 1) return 0;
        m_group = runtimes.front();
        EXPECT_GE(live_members_of_group(m_group).size(), 2u) << "the runtime and its child";
        return m_group;
    }

    // Kills the shell with kill -9; answers what is left alive of the group.
    std::vector<long> kill_shell() {
        if (m_cli) {
            EXPECT_EQ(::kill(m_cli->pid(), SIGKILL), 0);
            EXPECT_EQ(m_cli->wait(), -1);
        } else {
            kill_bare_shell();
        }
        return wait_for_empty_group(m_group);
    }

    std::string ready() const { return "'" + m_ready.string() + "'"; }

private:
    // Forks the bare shell, which starts the runtime and waits to be killed; answers whether the
    // start succeeded. The test process runs no other thread, so the child may allocate.
    bool start_bare_shell() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        m_bare = ::fork();
        if (m_bare == 0) {
            for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            RuntimeProcess runtime(env);
            const char started = runtime.start() ? '1' : '0';
            if (::write(ends[1], &started, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ends[1]);
        char started = '0';
        const bool answered = m_bare > 0 && ::read(ends[0], &started, 1) == 1;
        ::close(ends[0]);
        return answered && started == '1';
    }
    void kill_bare_shell() {
        EXPECT_EQ(::kill(m_bare, SIGKILL), 0);
        int status = 0;
        while (::waitpid(m_bare, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        m_bare = -1;
    }

    fs::path m_ready = home.path() / "ready";
    std::optional<RunningCli> m_cli;
    pid_t m_bare = -1;
    long m_group = 0;
};

std::string shell_name(Shell shell) { return shell == Shell::Cli ? "Cli" : "Bare"; }

// Every signal a process can ignore: the runtime sends each to its own group and the test sends
// it to the watchdog itself, and the watchdog still ends the group when the shell is killed.
// SIGRTMIN - 2 and SIGRTMIN - 1 are the two the C library keeps for itself (32 and 33).
std::vector<int> ignorable_signals() {
    std::vector<int> signals;
    for (int signal = 1; signal < 32; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) signals.push_back(signal);
    }
    for (int signal : {SIGRTMIN - 2, SIGRTMIN - 1, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) signals.push_back(signal);
    return signals;
}

class WatchdogSignals : public ShellKilledWhileHoldingTheRuntime,
                        public ::testing::WithParamInterface<std::tuple<Shell, int>> {};

TEST_P(WatchdogSignals, NeitherEndNorStopTheWatchdog) {
    const auto [shell, signal] = GetParam();
    // The runtime and its child live through them all. SIGCHLD keeps its default (ignoring it
    // would end the shell's own wait); the library's two signals the runtime already ignores.
    std::string ignored;
    for (int each : ignorable_signals()) {
        if (each != SIGCHLD && each != SIGRTMIN - 2 && each != SIGRTMIN - 1) ignored += std::to_string(each) + " ";
    }
    const long group = start(shell, ignored, "kill -" + std::to_string(signal) + " 0\necho ready > " + ready());
    ASSERT_GT(group, 1);
    const long watchdog = wait_for_watchdog(group);
    ASSERT_GT(watchdog, 1) << "no watchdog found";
    ASSERT_EQ(::kill(static_cast<pid_t>(watchdog), signal), 0);
    EXPECT_THAT(kill_shell(), IsEmpty()) << "the runtime or its child outlived the shell";
    EXPECT_TRUE(wait_for_end_of(watchdog)) << "the watchdog stays once its group has ended";
}

INSTANTIATE_TEST_SUITE_P(Every, WatchdogSignals,
                         ::testing::Combine(::testing::Values(Shell::Cli, Shell::Bare), ::testing::ValuesIn(ignorable_signals())),
                         [](const auto& info) {
                             const int signal = std::get<int>(info.param);
                             const char* abbreviation = sigabbrev_np(signal);
                             return shell_name(std::get<Shell>(info.param)) + "_" +
                                    (abbreviation ? std::string(abbreviation) : "Signal" + std::to_string(signal));
                         });

class GroupStoppedWhole : public ShellKilledWhileHoldingTheRuntime, public ::testing::WithParamInterface<Shell> {};

// SIGSTOP cannot be ignored: a group stopped whole (the runtime's own kill -STOP 0 does that)
// still ends when the shell is killed, since the watchdog is not in it. SIGHUP is ignored
// because the system sends a stopped group it finds orphaned SIGHUP and SIGCONT, which would
// otherwise end the runtime without the watchdog.
TEST_P(GroupStoppedWhole, StillEndsWhenTheShellIsKilled) {
    const long group = start(GetParam(), "HUP", "echo ready > " + ready());
    ASSERT_GT(group, 1);
    ASSERT_GT(wait_for_watchdog(group), 1) << "no watchdog found";
    ASSERT_EQ(::kill(static_cast<pid_t>(-group), SIGSTOP), 0);
    ASSERT_TRUE(wait_for_stopped_group(group));
    EXPECT_THAT(kill_shell(), IsEmpty()) << "the stopped runtime or its child outlived the shell";
}

INSTANTIATE_TEST_SUITE_P(Shells, GroupStoppedWhole, ::testing::Values(Shell::Cli, Shell::Bare),
                         [](const auto& info) { return shell_name(info.param); });

TEST(CliRuntime, EndsWithTheRuntimeAndFailsAtOnceWithoutOne) {
    TempDir home;
    const CliRun failed = run_cli("--json start_runtime", home.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "\"Could not resolve the runtime directory\"\n");

    install_runtime(home.path() / ".druvanta-runtime", "0.3.0", shell_script("exit 0"));
    RunningCli cli(home.path(), "start_runtime");
    EXPECT_EQ(cli.read_line(), "true\n");
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(cli.read_line(), "");

    const CliRun help = run_cli("--help", home.path());
    EXPECT_THAT(help.out, HasSubstr("\n  start_runtime "));
    EXPECT_THAT(help.out, HasSubstr("\n  stop_runtime "));
}

}  // namespace
}  // namespace druvanta
