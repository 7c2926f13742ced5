// The runtime's process tree on Windows: the runtime runs in a job object that ends it and
// everything it started when the job closes. The probe, installed as the runtime, starts a
// grandchild and writes both process ids.
#include <windows.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "runtime_fixture.hpp"

namespace druvanta {
namespace {

using testing::wait_for_file;
using testing::write_file;

using testing::WatchedProcess;

// Starts the probe through the supervisor, as a bare child record and through the CLI, and checks
// that both processes die however the owner goes away. Both are opened by id while they still run,
// because an open handle stays bound to its process, whereas the id of an ended one can be reused.
class RuntimeTree : public testing::WindowsRuntimeFixture {};

TEST_F(RuntimeTree, StopEndsTheRuntimeAndWhatItStarted) {
    install_tree();
    ASSERT_TRUE(runtime.start().has_value());
    const auto [runtime_id, grandchild_id] = tree_ids();
    EXPECT_EQ(static_cast<long>(runtime_id), *runtime.process_id());
    const WatchedProcess started(runtime_id), grandchild(grandchild_id);
    ASSERT_TRUE(started.opened());
    ASSERT_TRUE(grandchild.opened());
    // A wait of 0 only polls: false here means that the grandchild still runs, so its end below is
    // due to the stop.
    EXPECT_FALSE(grandchild.ends_within(0));
    runtime.stop();
    // stop waits for the runtime itself, so a poll is enough; the grandchild's end is not waited
    // for there and gets up to 10 seconds.
    EXPECT_TRUE(started.ends_within(0));
    EXPECT_TRUE(grandchild.ends_within(10000));
}

TEST_F(RuntimeTree, DroppingTheChildRecordEndsTheTreeAsThisProcessEndingWould) {
    install_tree();
    // Held in an optional so that reset can destroy the record in the middle of the test.
    std::optional<ChildProcess> child(ChildProcess::start(executable(), {}).value());
    const auto [runtime_id, grandchild_id] = tree_ids();
    const WatchedProcess started(runtime_id), grandchild(grandchild_id);
    ASSERT_TRUE(started.opened());
    ASSERT_TRUE(grandchild.opened());
    EXPECT_FALSE(started.ends_within(0));
    child.reset();
    EXPECT_TRUE(started.ends_within(10000));
    EXPECT_TRUE(grandchild.ends_within(10000));
}

#if defined(DRUVANTA_CLI_PATH)
TEST_F(RuntimeTree, KillingTheCliThatStartedTheRuntimeEndsTheRuntimeAndWhatItStarted) {
    install_tree();
    testing::RunningProgram cli(DRUVANTA_CLI_PATH, L"--json start_runtime", home);
    EXPECT_EQ(cli.read_line(), "true\n");
    const auto [runtime_id, grandchild_id] = tree_ids();
    const WatchedProcess started(runtime_id), grandchild(grandchild_id);
    ASSERT_TRUE(started.opened());
    ASSERT_TRUE(grandchild.opened());
    EXPECT_FALSE(started.ends_within(0));
    ::TerminateProcess(cli.process(), 9);
    // 9 is the code given to TerminateProcess, so the CLI was killed and did not exit by itself.
    EXPECT_EQ(cli.wait(), 9u);
    EXPECT_TRUE(started.ends_within(10000));
    EXPECT_TRUE(grandchild.ends_within(10000));
}
#endif

}  // namespace
}  // namespace druvanta
