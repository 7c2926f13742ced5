/*
 * Starts real child processes through RuntimeProcess and checks what they inherit, when a start is
 * refused and what is left once they end. A test installs a script or a program as the runtime
 * under a temporary home, starts it, and then compares the recorded process id with the children
 * and process groups the system reports. Scripts that must reach a known state first write to a
 * named pipe, so reading that pipe is the wait. The fixture clears three environment variables
 * before a test body runs and puts them back afterwards. It also stops the runtime after the body,
 * so a failed assertion leaves no process for the next test.
 */
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/removal.hpp"
#include "druvanta/rollback.hpp"
#include "runtime_environment.hpp"
#include "runtime_process.hpp"
#include "runtime_test_support.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using namespace druvanta::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Ne;

// Sets or unsets a variable of this process for one test and puts the former value back.
class ScopedVariable {
public:
    // The former value is read before set() changes it. The lookup uses m_name because the
    // parameter has already been moved from, which relies on m_name being declared before
    // m_former.
    ScopedVariable(std::string name, std::optional<std::string> value)
        : m_name(std::move(name)), m_former(process_env(m_name)) {
        set(value);
    }
    // A variable that was unset before is removed again, not left behind as an empty string.
    ~ScopedVariable() { set(m_former); }
private:
    // No value means unset, while an empty string would still define the variable. The last
    // argument of setenv makes it overwrite an existing value.
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(m_name.c_str(), value->c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_former;
};

// The failure text of a start, or "" when it succeeded.
std::string error_of(const std::expected<void, std::string>& result) { return result ? "" : result.error(); }

class RuntimeProcessTest : public HomeFixture {
protected:
    // Runs before the members are destroyed, so the stop has to be explicit here for the check on
    // remaining children to mean anything.
    void TearDown() override {
        runtime.stop();
        EXPECT_THAT(children_of_this_process(), IsEmpty()) << "a runtime or a zombie was left behind";
    }

    // The probe's report when it runs as the runtime: its DRUVANTA_ variables, then its descriptors.
    std::string run_probe() {
        // Each call installs the probe as 0.3.0 again, so a test can change the engine or the
        // environment between calls and compare the reports.
        install_runtime(root, "0.3.0", read_file(CHILD_PROBE_PATH));
        const auto started = runtime.start();
        EXPECT_TRUE(started.has_value()) << error_of(started);
        if (!started) return {};
        // The report is complete only when the probe has ended. The stop then collects it and
        // clears the record before the next call.
        wait_until_ended(*runtime.process_id());
        runtime.stop();
        return read_file(report());
    }
    // The probe's report lies beside its executable and is named after it with .report appended.
    fs::path report() const {
        return version_dir(runtime_dir(root), "0.3.0") / (runtime_executable_name(Platform::host()) + ".report");
    }
    // The target name appears twice in the path: first as a directory inside the version, then as
    // the worker executable in it.
    fs::path worker_path(std::string_view version) const {
        const std::string target(Platform::host().cuda_engine_target);
        return version_dir(engine_dir(root, "cuda"), version) / target / target;
    }

    // The variables the tests look at, cleared so that the machine's own values cannot leak in.
    ScopedVariable m_models{std::string(kModelsDirVariable), std::nullopt};
    ScopedVariable m_engine{std::string(kEngineVariable), std::nullopt};
    ScopedVariable m_worker{std::string(kEngineWorkerVariable), std::nullopt};
    // Declared last and therefore destroyed first: the runtime is gone before the variables above
    // get their former values back.
    RuntimeProcess runtime{env};
};

TEST_F(RuntimeProcessTest, WithoutAnActiveRuntimeExecutableNothingStarts) {
    // An environment lookup that finds no variable at all, HOME included, so no root directory can
    // be derived.
    const auto no_home = [](std::string_view) { return std::optional<std::string>{}; };
    RuntimeProcess homeless(no_home);
    auto started = homeless.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Could not resolve the runtime directory");

    started = runtime.start();  // nothing installed
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Could not resolve the runtime directory");

    // An active version whose executable is missing.
    write_file(version_dir(runtime_dir(root), "0.3.0") / "other-file", "");
    // Activation succeeds although the executable is missing, so it is the start that has to
    // notice.
    ASSERT_TRUE(activate_version(runtime_dir(root), "0.3.0"));
    started = runtime.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Could not resolve the runtime directory");
    EXPECT_FALSE(runtime.process_id());
}

TEST_F(RuntimeProcessTest, RuntimeGetsTheModelsDirectoryAndTheEngineOnlyWhenItsWorkerExists) {
    const std::string models = "DRUVANTA_RUNTIME_MODELS_DIR=" + (root / "models").string() + "\n";
    EXPECT_EQ(run_probe(), models + "fds 0 1 2\n") << "runtime without engine";

    // An active engine version without its worker executable.
    write_file(version_dir(engine_dir(root, "cuda"), "1.0.0") / "README", "");
    // The expected report equals the one without an engine: a missing worker leaves out both
    // engine variables, not just the worker's path.
    ASSERT_TRUE(activate_version(engine_dir(root, "cuda"), "1.0.0"));
    EXPECT_EQ(run_probe(), models + "fds 0 1 2\n") << "engine whose worker is missing";

    write_file(worker_path("1.1.0"), "worker");
    ASSERT_TRUE(activate_version(engine_dir(root, "cuda"), "1.1.0"));
    EXPECT_EQ(run_probe(), models + "DRUVANTA_RUNTIME_ENGINE=cuda\nDRUVANTA_ENGINE_WORKER_BIN=" +
                               worker_path("1.1.0").string() + "\nfds 0 1 2\n")
        << "engine with worker";
    EXPECT_FALSE(fs::exists(root / "models")) << "the models directory is only named";
}

TEST_F(RuntimeProcessTest, VariablesOfTheShellAreReplacedNeverDoubledAndOtherwiseInherited) {
    // These nest inside the fixture's own variables: each records the cleared state, returns to it
    // at the end of the test, and the fixture then restores the machine's value.
    ScopedVariable models(std::string(kModelsDirVariable), "/stale/models");
    ScopedVariable engine(std::string(kEngineVariable), "stale-engine");
    ScopedVariable other("DRUVANTA_SHELL_ONLY", "kept");
    const std::string models_line = "DRUVANTA_RUNTIME_MODELS_DIR=" + (root / "models").string() + "\n";

    // No engine: the shell's own engine variable reaches the runtime unchanged.
    std::string report = run_probe();
    EXPECT_NE(report.find(models_line), std::string::npos) << report;
    EXPECT_NE(report.find("DRUVANTA_RUNTIME_ENGINE=stale-engine\n"), std::string::npos) << report;
    EXPECT_NE(report.find("DRUVANTA_SHELL_ONLY=kept\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("/stale/models"), std::string::npos) << report;

    write_file(worker_path("1.0.0"), "worker");
    ASSERT_TRUE(activate_version(engine_dir(root, "cuda"), "1.0.0"));
    report = run_probe();
    // With a worker present the engine variable is set for the runtime, so neither stale value may
    // remain, not even as a second entry.
    EXPECT_EQ(report.find("stale"), std::string::npos) << report;
    for (const char* once : {"DRUVANTA_RUNTIME_MODELS_DIR=", "DRUVANTA_RUNTIME_ENGINE=cuda\n", "DRUVANTA_SHELL_ONLY=kept\n"}) {
        // Searching again from one past the first match finds a duplicate. If the first search
        // fails, npos + 1 wraps to 0 and the second finds nothing either, so only the first
        // expectation reports it.
        const auto first = report.find(once);
        EXPECT_NE(first, std::string::npos) << once << " in " << report;
        EXPECT_EQ(report.find(once, first + 1), std::string::npos) << once << " twice in " << report;
    }
}

TEST_F(RuntimeProcessTest, NoDescriptorOfTheShellReachesTheRuntime) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);  // inheritable on purpose
    // Opened without close-on-exec, like the pipe and the file, so the runtime would inherit them
    // if the start did nothing about it.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const int file = ::open("/etc/hostname", O_RDONLY);
    ASSERT_GE(socket, 0);
    ASSERT_GE(file, 0);
    EXPECT_EQ(run_probe(), "DRUVANTA_RUNTIME_MODELS_DIR=" + (root / "models").string() + "\nfds 0 1 2\n");
    for (int fd : {pipe_ends[0], pipe_ends[1], socket, file}) ::close(fd);
}

TEST_F(RuntimeProcessTest, StartingAgainWhileTheRuntimeRunsStartsNothing) {
    install_runtime(root, "0.3.0", shell_script("exec sleep 600"));
    ASSERT_TRUE(runtime.start());
    const auto first = runtime.process_id();
    ASSERT_TRUE(first);
    ASSERT_TRUE(runtime.start());
    EXPECT_EQ(runtime.process_id(), first);
    EXPECT_THAT(children_of_this_process(), ElementsAre(*first));

    runtime.stop();
    EXPECT_FALSE(runtime.process_id());
    EXPECT_THAT(children_of_this_process(), IsEmpty());

    // Starts from several threads at once still make one process.
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back([this] { EXPECT_TRUE(runtime.start()); });
    // Destroying a jthread joins it, so the children are counted only after the four starts have
    // returned.
    callers.clear();
    EXPECT_EQ(children_of_this_process().size(), 1u);
}

TEST_F(RuntimeProcessTest, StopWithNothingRecordedDoesNothing) {
    runtime.stop();
    runtime.stop();
    EXPECT_FALSE(runtime.is_running());
    EXPECT_FALSE(runtime.process_id());
}

TEST_F(RuntimeProcessTest, StopKillsARuntimeThatIgnoresTerminationRequestsAndCollectsIt) {
    const fs::path ready = home.path() / "ready";
    // Opening a named pipe for reading blocks until the script opens it for writing, which makes
    // the later read a wait without polling.
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    // Signals ignored through an empty trap stay ignored across exec, so sleep ignores them too.
    // The exec also keeps the process id, so the recorded id is that of sleep.
    install_runtime(root, "0.3.0", shell_script("trap '' TERM INT HUP\necho ready > '" + ready.string() + "'\nexec sleep 600"));
    ASSERT_TRUE(runtime.start());
    EXPECT_EQ(read_file(ready), "ready\n");  // the traps are in place once this arrives
    const long id = *runtime.process_id();
    ASSERT_TRUE(runtime.is_running());

    runtime.stop();
    EXPECT_FALSE(runtime.process_id());
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(id))) << "neither running nor a zombie";
}

// Whatever the runtime starts (as the engine worker would be) lives in the runtime's process
// group and ends with it on every path: a stop (the stop command, the window's exit handler),
// the end of the record, and the runtime ending by itself while what it started still runs.
// The group's watchdog ends with it.
TEST_F(RuntimeProcessTest, NothingTheRuntimeStartedOutlivesIt) {
    const fs::path ready = home.path() / "ready";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    const struct {
        const char* path;
        std::string runtime;
        // Takes the optional itself, not the process, so that a case can end the runtime by
        // destroying its record.
        std::function<void(std::optional<RuntimeProcess>&)> end;
    } cases[] = {
        {"stop", runtime_with_grandchild(ready), [](auto& process) { process->stop(); }},
        {"record dropped", runtime_with_grandchild(ready), [](auto& process) { process.reset(); }},
        {"runtime ended by itself",
         shell_script("sleep 600 &\necho ready > '" + ready.string() + "'\nexit 0"),
         [](auto& process) {
             // No stop is called on this path before the group is checked, so a stop cannot be
             // what ends the sleep left behind.
             wait_until_ended(*process->process_id());
             EXPECT_FALSE(process->is_running());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        install_runtime(root, "0.3.0", c.runtime);
        std::optional<RuntimeProcess> process(std::in_place, env);
        ASSERT_TRUE(process->start());
        EXPECT_EQ(read_file(ready), "ready\n");  // the grandchild runs once this arrives
        // The runtime leads its own process group, so its process id is also the group's id and
        // stays usable after the record is gone.
        const long group = *process->process_id();
        // The runtime itself may have ended already.
        ASSERT_THAT(live_members_of_group(group), Contains(Ne(group))) << "the runtime's group holds what it started";
        // Looked up while the group still lives, because the watchdog ends with it and could not
        // be found afterwards.
        const long watchdog = wait_for_watchdog(group);
        ASSERT_GT(watchdog, 1) << "no watchdog found";
        c.end(process);
        EXPECT_THAT(wait_for_empty_group(group), IsEmpty());
        EXPECT_TRUE(wait_for_end_of(watchdog)) << "the watchdog outlived its group";
        process.reset();
        EXPECT_THAT(children_of_this_process(), IsEmpty());
    }
}

TEST_F(RuntimeProcessTest, StopCollectsARuntimeThatHasAlreadyEnded) {
    install_runtime(root, "0.3.0", shell_script("exit 3"));
    ASSERT_TRUE(runtime.start());
    wait_until_ended(*runtime.process_id());
    EXPECT_EQ(children_of_this_process().size(), 1u);  // a zombie until collected
    runtime.stop();
    EXPECT_FALSE(runtime.process_id());
    EXPECT_THAT(children_of_this_process(), IsEmpty());
}

TEST_F(RuntimeProcessTest, StartAfterTheRuntimeEndedByItselfStartsANewOne) {
    const fs::path log = home.path() / "starts";
    install_runtime(root, "0.3.0", shell_script("echo started >> '" + log.string() + "'"));
    ASSERT_TRUE(runtime.start());
    wait_until_ended(*runtime.process_id());
    // Neither stop nor is_running is called in between: start itself has to notice that the
    // recorded runtime has ended, collect it and replace it.
    ASSERT_TRUE(runtime.start());
    wait_until_ended(*runtime.process_id());
    // The script appends, so two lines prove two separate runs.
    EXPECT_EQ(read_file(log), "started\nstarted\n");
    EXPECT_EQ(children_of_this_process().size(), 1u) << "the first one was collected";
    EXPECT_FALSE(runtime.is_running());
    EXPECT_FALSE(runtime.process_id()) << "is_running forgets an ended runtime";
}

TEST_F(RuntimeProcessTest, RefusedStartAnswersTheSystemsTextAndRecordsNothing) {
    // In each case the file exists, so the lookup succeeds and the system refuses to execute it.
    // In the last one the missing file is the interpreter, not the script. The unknown format must
    // fail as well, not be handed to a shell as execvp would do.
    const struct {
        const char* what;
        std::string content;
        fs::perms mode;
        const char* message;
    } cases[] = {
        {"not executable", shell_script("exit 0"), fs::perms(0644), "Failed to start runtime: Permission denied (os error 13)"},
        {"unknown format", "plain text, no interpreter line\n", fs::perms(0755),
         "Failed to start runtime: Exec format error (os error 8)"},
        {"missing interpreter", "#!/nonexistent/interpreter\n", fs::perms(0755),
         "Failed to start runtime: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_runtime(root, "0.3.0", c.content, c.mode);
        const auto started = runtime.start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), c.message);
        EXPECT_FALSE(runtime.process_id());
        EXPECT_THAT(children_of_this_process(), IsEmpty());
    }
}

// Installs only rename files and rewrite markers, so a running runtime is never disturbed: it
// keeps running the build it was started from until it is stopped.
TEST_F(RuntimeProcessTest, RunningRuntimeKeepsItsBuildThroughReplaceRollbackAndRemoval) {
    // This has to be a program and not a script, since a running script's executable is its
    // interpreter and the path comparison below would fail.
    const std::string demo = read_file(DEMO_RUNTIME_PATH);
    install_runtime(root, "0.3.0", demo);
    const fs::path running = version_dir(runtime_dir(root), "0.3.0") / "druvanta-runtime";
    ASSERT_TRUE(runtime.start());
    const long id = *runtime.process_id();
    EXPECT_EQ(executable_of(id), running.string());

    install_runtime(root, "0.4.0", demo);  // an update
    // Succeeds with 0.4.0 active because a runtime is already running, and the unchanged id shows
    // that nothing new was started.
    ASSERT_TRUE(runtime.start());
    EXPECT_EQ(runtime.process_id(), id) << "the update is not started while the old build runs";

    const fs::path partial = running.string() + ".partial";  // a reinstall of the running version
    write_file(partial, demo);
    fs::permissions(partial, fs::perms(0755));
    // The rename swaps the directory entry while the process keeps the old file, which Linux then
    // shows with a (deleted) suffix. Writing into the running executable directly would be refused
    // as busy.
    fs::rename(partial, running);
    EXPECT_EQ(executable_of(id), running.string() + " (deleted)");

    // A failed rollback and one with no version to return to both become nullopt here, and neither
    // equals 0.3.0.
    ASSERT_EQ(roll_back(runtime_dir(root)).value_or(std::nullopt), "0.3.0");
    ASSERT_TRUE(remove_component(runtime_dir(root)));
    EXPECT_TRUE(runtime.is_running());
    EXPECT_EQ(runtime.process_id(), id);
    // Unlike the start after the update, this one fails although a runtime is running: with the
    // component removed there is no executable to resolve.
    EXPECT_EQ(error_of(runtime.start()), "Could not resolve the runtime directory");
    EXPECT_TRUE(runtime.is_running()) << "a failed start leaves the running runtime alone";

    runtime.stop();
    // A zombie would still have its /proc entry, so its absence shows that the process was
    // collected as well as killed.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(id)));
}

}  // namespace
}  // namespace druvanta
