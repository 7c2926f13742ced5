#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <spawn.h>
#include <string>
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
    EXPECT_EQ(call("stop_runtime").json, "null");
    Answer answer = call("start_runtime");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.json, "\"Could not resolve the runtime directory\"");

    install_runtime(root, "0.3.0", shell_script("exit 0"), fs::perms(0644));
    answer = call("start_runtime");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.json, "\"Failed to start runtime: Permission denied (os error 13)\"");

    install_runtime(root, "0.3.0", shell_script("exec sleep 600"));
    for (int i = 0; i < 2; ++i) {
        answer = call("start_runtime");
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.json, "true");
    }
    EXPECT_EQ(children_of_this_process().size(), 1u);
    EXPECT_EQ(call("stop_runtime").json, "null");
    EXPECT_THAT(children_of_this_process(), IsEmpty());
    EXPECT_EQ(call("stop_runtime").json, "null");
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
