// The commands that answer at once, through the dispatcher, on a Windows file system.
#include "runtime_fixture.hpp"

#include <gtest/gtest.h>

#include "dispatcher.hpp"
#include "system_message.hpp"

namespace druvanta {
namespace {

using testing::io_error_message;
using testing::wait_for_file;
using testing::write_file;

// Sends command names through one dispatcher and compares the JSON text of the answers, with the
// fixture's files and runtime process as the state behind them. The commands build on each other
// within a test, so their order matters: a rollback needs two activated versions, and a removal
// needs the runtime stopped.
class WindowsCommands : public testing::WindowsRuntimeFixture {
protected:
    // The answer's JSON, failures as their JSON string.
    std::string call(std::string_view name) {
        std::optional<Answer> answer;
        // The callback must run before handle returns: it fills a local, and a later answer would
        // be reported as "no answer".
        EXPECT_TRUE(dispatcher.handle(name, [&](Answer a) { answer = std::move(a); })) << name;
        return answer ? answer->json() : "no answer";
    }
    static std::string json_string(const std::string& text) { return Answer::failure(text).json(); }

    // Base members are constructed first, so env and runtime exist when the dispatcher takes them;
    // it is also destroyed before the runtime it points to.
    Dispatcher dispatcher{{.env = env, .platform = Platform::host(), .runtime = &runtime}};
};

TEST_F(WindowsCommands, InstalledStateRollbackAndRemovalOfTheRuntime) {
    EXPECT_EQ(call("runtime_installed"), "false");
    EXPECT_EQ(call("rollback_runtime"), json_string("nothing to roll back: no previous version retained"));
    // 0.2.0 is activated before install_probe activates 0.3.0, which makes it the previous version
    // that the rollback returns to.
    write_file(version_dir(runtime_dir(root), "0.2.0") / "druvanta-runtime.exe", "MZ");
    ASSERT_TRUE(activate_version(runtime_dir(root), "0.2.0").has_value());
    install_probe(false);
    EXPECT_EQ(call("runtime_installed"), "true");
    EXPECT_EQ(call("runtime_state"),
              R"({"runtimeVersion":"0.3.0","runtimePrevious":"0.2.0","runtimeBinaryPresent":true,)"
              R"("installedRuntimeVersions":["0.2.0","0.3.0"],)"
              R"("engines":[{"engine":"mlx","version":null,"previous":null},)"
              R"({"engine":"cuda","version":null,"previous":null}]})");
    EXPECT_EQ(call("rollback_runtime"), "\"0.2.0\"");
    EXPECT_EQ(call("remove_runtime"), "null");
    EXPECT_FALSE(std::filesystem::exists(runtime_dir(root)));
    // Removing a runtime that is already gone succeeds too.
    EXPECT_EQ(call("remove_runtime"), "null");
}

TEST_F(WindowsCommands, RemovingARunningRuntimeIsDeniedUntilItIsStopped) {
    install_probe(true);
    ASSERT_EQ(call("start_runtime"), "true");
    // The report shows that the probe is really executing from its file before the removal is
    // tried.
    wait_for_file(report());
    // Windows keeps a running program's file: the removal fails with the system's own text.
    EXPECT_EQ(call("remove_runtime"), json_string(io_error_message(ERROR_ACCESS_DENIED)));
    EXPECT_TRUE(std::filesystem::exists(executable()));
    EXPECT_EQ(call("stop_runtime"), "null");
    EXPECT_EQ(call("remove_runtime"), "null");
    EXPECT_FALSE(std::filesystem::exists(runtime_dir(root)));
    // The removal took the active version with it, so there is nothing left to start.
    EXPECT_EQ(call("start_runtime"), json_string("Could not resolve the runtime directory"));
}

}  // namespace
}  // namespace druvanta
