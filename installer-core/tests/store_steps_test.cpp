/*
 * Exercises the steps that act on an install tree: taking hold of it, reading which runtime
 * version is active, and rolling back or removing one component. Each test lays out version
 * directories and marker files under the fixture's root, runs a step, then checks both the
 * returned value and what is left on disk. Failures come back as values, so the tests look at
 * error() instead of catching exceptions.
 */
#include <gtest/gtest.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/store_steps.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::read_file;
using testing::write_file;

class StoreSteps : public testing::HomeFixture {};

TEST_F(StoreSteps, HoldingTheTreeForAnInstallCreatesTheRootAndLocksIt) {
    const auto held = hold_install_tree(root, MissingRoot::Create, Platform::host(), {});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->root, root);
    EXPECT_TRUE(held->lock.has_value());
    EXPECT_TRUE(fs::exists(root / kLockFileName));
}

TEST_F(StoreSteps, HoldingTheTreeForAChangeCreatesNothingWhereNothingIsInstalled) {
    // A missing root counts as success here, so a held result does not by itself mean that a lock
    // was taken.
    const auto held = hold_install_tree(root, MissingRoot::LeaveAlone, Platform::host(), {});
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->lock.has_value());
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(StoreSteps, HoldingAnExistingTreeClearsWhatKilledRunsLeft) {
    write_file(root / "tmp" / "runtime-0.4.0.download", "half");
    write_file(runtime_dir(root) / "active.tmp-77", "0.");
    write_file(runtime_dir(root) / "active", "0.3.0");
    // The leftovers are written once, before the loop, so the second pass holds a tree already
    // cleared and must still lock it and keep the active marker. Each pass drops its hold before
    // the next one begins.
    for (const MissingRoot missing : {MissingRoot::Create, MissingRoot::LeaveAlone}) {
        const auto held = hold_install_tree(root, missing, Platform::host(), {});
        ASSERT_TRUE(held);
        EXPECT_TRUE(held->lock.has_value());
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
        EXPECT_FALSE(fs::exists(runtime_dir(root) / "active.tmp-77"));
        EXPECT_EQ(read_file(runtime_dir(root) / "active"), "0.3.0");
    }
}

TEST_F(StoreSteps, AnUncreatableRootIsTheIoErrorAndNoLock) {
    // A regular file stands where the parent directory would have to be, so creating the root
    // fails whatever the user's permissions are.
    write_file(home.path() / "file", "not a directory");
    const auto held = hold_install_tree(home.path() / "file" / ".druvanta-runtime", MissingRoot::Create,
                                        Platform::host(), {});
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().is<InstallerError::Io>()) << held.error().message();
}

TEST_F(StoreSteps, TheActiveRuntimeVersionOrWhyThereIsNone) {
    // With no marker on disk the error carries no marker text, which tells this case from a marker
    // that exists but does not parse.
    const auto none = active_runtime_version(root);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().marker_text, std::nullopt);

    // The text ends right after the minor number, so the parser's reason names the minor part, and
    // the error keeps "0.4" as it was read.
    write_file(runtime_dir(root) / "active", "0.4");
    const auto bad = active_runtime_version(root);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().marker_text, "0.4");
    EXPECT_EQ(bad.error().reason, "unexpected end of input while parsing minor version number");

    // The trailing newline is not part of the version, while the pre-release suffix is kept.
    write_file(runtime_dir(root) / "active", "0.4.1-rc.1\n");
    const auto good = active_runtime_version(root);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->to_string(), "0.4.1-rc.1");
}

TEST_F(StoreSteps, RollBackAndRemoveActOnTheComponentsOwnDirectory) {
    const fs::path cuda = engine_dir(root, "cuda");
    write_file(version_dir(cuda, "1.0.0") / "w", "1");
    write_file(version_dir(cuda, "1.1.0") / "w", "2");
    write_file(version_dir(runtime_dir(root), "0.4.1") / "r", "r");
    // Activating 1.0.0 and then 1.1.0 leaves 1.0.0 as the version to return to. The runtime has a
    // version directory but was never activated, so its rollback must fail even though the engine
    // beside it has a previous version.
    ASSERT_TRUE(activate_version(cuda, "1.0.0"));
    ASSERT_TRUE(activate_version(cuda, "1.1.0"));

    const auto runtime_rollback = roll_back_component(root, Component::Runtime);
    ASSERT_FALSE(runtime_rollback);
    EXPECT_EQ(runtime_rollback.error().message(), "nothing to roll back: no previous version retained");
    EXPECT_EQ(roll_back_component(root, Component::CudaEngine), "1.0.0");
    EXPECT_EQ(active_version(cuda), "1.0.0");

    ASSERT_TRUE(remove_installed(root, Component::CudaEngine));
    EXPECT_FALSE(fs::exists(cuda));
    EXPECT_TRUE(fs::exists(runtime_dir(root)));
    EXPECT_TRUE(remove_installed(root, Component::CudaEngine)) << "a component never installed is removed";
    EXPECT_EQ(component_name(Component::Runtime), "runtime");
    EXPECT_EQ(component_name(Component::CudaEngine), "cuda");
}

}  // namespace
}  // namespace druvanta
