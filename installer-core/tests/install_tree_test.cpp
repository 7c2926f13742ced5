/*
 * Exercises clear_leftovers, the cleanup of an install tree after runs that were killed midway.
 * One test builds a tree mixing debris with installed files, runs the cleanup once and checks both
 * what went and what stayed; the other runs it on a root that does not exist.
 */
#include <gtest/gtest.h>

#include "druvanta/install_tree.hpp"
#include "druvanta/layout.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::read_file;
using testing::write_file;

class Leftovers : public testing::HomeFixture {};

TEST_F(Leftovers, KilledRunsLeaveNothingBehindAndASetAsideEngineGoesBack) {
    const fs::path runtime = runtime_dir(root);
    const fs::path cuda = engine_dir(root, "cuda");
    const Platform linux = Platform::linux_x64();
    write_file(root / "tmp" / "runtime-0.4.0.download", std::string(1000, 'd'));
    write_file(root / "tmp" / "engine-cuda-1.1.0.zip", "zip");
    write_file(root / "tmp" / "engine-cuda-1.1.0.staging" / "lib" / "half.bin", "half");
    write_file(root / "tmp" / "engine-cuda-1.0.0.replaced" / "old.bin", "old copy");  // 1.0.0 is on disk too
    // No versions/1.2.0 exists, so this set-aside copy is the only one left of that version and
    // has to be moved back, not deleted.
    write_file(root / "tmp" / "engine-cuda-1.2.0.replaced" / "worker", "the installed 1.2.0");
    write_file(cuda / "engine-cuda-1.3.0.staging" / "x", "fallback staging place");
    write_file(version_dir(cuda, "1.0.0") / "current.bin", "current");
    write_file(runtime / "active", "0.3.0");
    write_file(runtime / "active.tmp-4242", "0.4");
    write_file(cuda / "previous.tmp-17", "1.");
    write_file(version_dir(runtime, "0.3.0") / "druvanta-runtime", "exe");
    write_file(version_dir(runtime, "0.3.0") / "druvanta-runtime.partial", std::string(1000, 'p'));
    write_file(root / "models" / "kept.bin", "model");

    // Linux is passed explicitly because the tree above uses the executable name without a suffix,
    // whatever system runs the test.
    clear_leftovers(root, linux);

    // The tmp directory itself must survive: fs::is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_EQ(read_file(version_dir(cuda, "1.2.0") / "worker"), "the installed 1.2.0");
    // Where the version directory is already in place it wins, and the set-aside "old copy" is
    // dropped instead of overwriting it.
    EXPECT_EQ(read_file(version_dir(cuda, "1.0.0") / "current.bin"), "current");
    EXPECT_FALSE(fs::exists(cuda / "engine-cuda-1.3.0.staging"));
    EXPECT_FALSE(fs::exists(runtime / "active.tmp-4242"));
    EXPECT_FALSE(fs::exists(cuda / "previous.tmp-17"));
    EXPECT_FALSE(fs::exists(version_dir(runtime, "0.3.0") / "druvanta-runtime.partial"));
    EXPECT_EQ(read_file(version_dir(runtime, "0.3.0") / "druvanta-runtime"), "exe");
    EXPECT_EQ(read_file(runtime / "active"), "0.3.0");
    EXPECT_EQ(read_file(root / "models" / "kept.bin"), "model");
}

TEST_F(Leftovers, AnEmptyOrMissingTreeIsFine) {
    clear_leftovers(root);
    // Cleaning must not create the root as a side effect.
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace druvanta
