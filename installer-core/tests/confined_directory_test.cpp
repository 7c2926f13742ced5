// Every step below a confined directory refuses to pass through a link, at any component, by
// the kernel's resolution and by the walk that runs where the kernel has none.
#include <cerrno>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "confined_directory.hpp"
#include "temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace druvanta {
namespace {

using Resolution = ConfinedDirectory::Resolution;
using file_system::EntryKind;
using file_system::FileMode;
using file_system::ModeAtCreation;

// The whole suite runs twice over the same tree, once by the kernel's resolution and once by the
// walk. Both runs share their expectations, so the two must agree in results and in error texts.
class ConfinedDirectoryTest : public ::testing::TestWithParam<Resolution> {
protected:
    // Declared first because inside and outside are initialized from it, and members initialize in
    // the order of declaration.
    testing::TempDir dir;
    const fs::path inside = dir.path() / "inside";
    const fs::path outside = dir.path() / "outside";

    void SetUp() override {
        testing::make_canary(outside);
        fs::create_directories(inside / "sub" / "inner");
        fs::create_symlink(outside, inside / "sub" / "absolute");
        // A relative target counts from the directory that holds the link: from inside/sub, the
        // first .. reaches inside, the second the temporary directory, and so the link ends at
        // outside.
        fs::create_symlink("../../outside", inside / "sub" / "climbing");
        // A link that stays inside is refused as well: no step passes through any link.
        fs::create_symlink("inner", inside / "sub" / "sideways");
        testing::write_file(inside / "sub" / "inner" / "key", "inner key");
        testing::write_file(inside / "sub" / "inner" / "deep" / "config", "inner settings");
    }

    ConfinedDirectory open() { return ConfinedDirectory::open(inside, GetParam()).value(); }
};

// Sends each step through each link as a middle component, so that the last name lies beyond the
// link, and compares both trees afterwards to catch a step that reports the error yet has already
// changed something.
TEST_P(ConfinedDirectoryTest, NoStepPassesThroughALinkAnywhereOnItsPath) {
    const auto outside_before = testing::tree_snapshot(outside);
    const auto inside_before = testing::tree_snapshot(inside);
    // Both resolutions must answer with the text of ELOOP, so a refusal for another reason, such
    // as a missing name, fails the comparison.
    const std::string loop = InstallerError::io_from_errno(ELOOP).message();
    // Each step and whether it answers the link error (read_small_regular_file answers none).
    using Step = std::function<std::optional<std::string>(ConfinedDirectory&, const fs::path&)>;
    // Success becomes nullopt, which never equals the loop text, so a step that passes through a
    // link fails the test.
    const auto error_of = [](const auto& result) -> std::optional<std::string> {
        return result ? std::nullopt : std::optional(result.error().message());
    };
    const struct { const char* name; Step step; } steps[] = {
        {"entry_kind", [&](auto& d, auto& link) { return error_of(d.entry_kind(link / "key")); }},
        {"create_new_directory", [&](auto& d, auto& link) { return error_of(d.create_new_directory(link / "new")); }},
        {"create_fresh", [&](auto& d, auto& link) {
             return error_of(d.create_fresh(link / "new", FileMode::Executable, ModeAtCreation::Masked));
         }},
        {"create_new", [&](auto& d, auto& link) {
             return error_of(d.create_new(link / "key", FileMode::Regular));
         }},
        {"set_mode", [&](auto& d, auto& link) { return error_of(d.set_mode(link / "id_key", FileMode::Executable)); }},
        {"set_mode deeper", [&](auto& d, auto& link) { return error_of(d.set_mode(link / "deep" / "config", FileMode::Executable)); }},
        {"create_link", [&](auto& d, auto& link) { return error_of(d.create_link("../elsewhere", link / "key2")); }},
        {"read_link", [&](auto& d, auto& link) { return error_of(d.read_link(link / "key")); }},
        {"remove_file", [&](auto& d, auto& link) { return error_of(d.remove_file(link / "key")); }},
        {"remove_tree", [&](auto& d, auto& link) { return error_of(d.remove_tree(link / "deep")); }},
        {"read_small_regular_file", [&](auto& d, auto& link) -> std::optional<std::string> {
             // This step gives content or nothing, so nothing is mapped to the loop text. Through
             // sideways the file has 9 bytes, far below the limit of 1024, so its size cannot
             // explain an empty answer.
             return d.read_small_regular_file(link / "key", 1024) ? std::optional<std::string>("read") : std::optional(loop);
         }},
    };
    // One handle takes all 33 calls, so a refused step must leave it usable for the next.
    ConfinedDirectory below = open();
    for (const char* link : {"absolute", "climbing", "sideways"}) {
        for (const auto& s : steps) {
            SCOPED_TRACE(std::string(link) + ": " + s.name);
            EXPECT_EQ(s.step(below, fs::path("sub") / link), loop);
        }
    }
    EXPECT_EQ(testing::tree_snapshot(outside), outside_before);
    EXPECT_EQ(testing::tree_snapshot(inside), inside_before);
}

TEST_P(ConfinedDirectoryTest, ALinkAtTheLastComponentIsTakenAsItselfNeverFollowed) {
    const auto outside_before = testing::tree_snapshot(outside);
    ConfinedDirectory below = open();
    const fs::path link = fs::path("sub") / "absolute";
    EXPECT_EQ(below.entry_kind(link).value(), EntryKind::Link);
    EXPECT_EQ(below.read_link(link).value(), outside.string());
    EXPECT_FALSE(below.set_mode(link, FileMode::Executable));
    EXPECT_FALSE(below.read_small_regular_file(link, 1024));
    // A taken name, even one held by a link, is a successful answer that holds no file, hence
    // value() before the check.
    EXPECT_FALSE(below.create_fresh(link, FileMode::Regular, ModeAtCreation::Masked).value());
    // Replacing or removing a link removes the link only.
    ASSERT_TRUE(below.create_new(link, FileMode::Regular));
    EXPECT_EQ(below.entry_kind(link).value(), EntryKind::File);
    // The entry absolute is a plain file by now, so remove_tree needs a new link to show that it
    // does not descend through one.
    ASSERT_TRUE(below.create_link(outside.string(), fs::path("sub") / "again"));
    ASSERT_TRUE(below.remove_tree(fs::path("sub") / "again"));
    ASSERT_TRUE(below.remove_file(fs::path("sub") / "climbing"));
    EXPECT_EQ(testing::tree_snapshot(outside), outside_before);
}

TEST_P(ConfinedDirectoryTest, PlainPathsWorkAsOnTheFileSystem) {
    ConfinedDirectory below = open();
    const fs::path directory = fs::path("sub") / "inner" / "made";
    EXPECT_EQ(below.entry_kind(directory).value(), EntryKind::Missing);
    EXPECT_EQ(below.entry_kind(fs::path("no") / "such" / "thing").value(), EntryKind::Missing);
    ASSERT_TRUE(below.create_new_directory(directory));
    EXPECT_FALSE(below.create_new_directory(directory));
    auto file = below.create_fresh(directory / "tool", FileMode::Executable, ModeAtCreation::Masked).value();
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("#!/bin/sh\n"));
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(below.create_fresh(directory / "tool", FileMode::Regular, ModeAtCreation::Masked).value());
    struct stat status;
    ASSERT_EQ(::stat((inside / directory / "tool").c_str(), &status), 0);
    // The mask drops the file type that st_mode also carries and keeps the permission, set-id and
    // sticky bits, so a stray special bit would fail here as well.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    ASSERT_TRUE(below.set_mode(directory / "tool", FileMode::Regular));
    ASSERT_EQ(::stat((inside / directory / "tool").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(below.read_small_regular_file(directory / "tool", 1024), "#!/bin/sh\n");
    // The text has 10 bytes: it fits in 1024, while a limit of 4 gives nothing rather than the
    // first 4 bytes.
    EXPECT_EQ(below.read_small_regular_file(directory / "tool", 4), std::nullopt);
    ASSERT_TRUE(below.create_link("tool", directory / "current"));
    EXPECT_EQ(below.read_link(directory / "current").value(), "tool");
    ASSERT_TRUE(below.remove_tree(fs::path("sub") / "inner"));
    EXPECT_FALSE(fs::exists(inside / "sub" / "inner"));
    // Removing what is already gone succeeds, even when the parent directory is gone too, so a
    // clean-up can be repeated.
    EXPECT_TRUE(below.remove_file(fs::path("sub") / "inner" / "gone"));
    EXPECT_TRUE(below.remove_tree(fs::path("sub") / "inner"));
}

// The lambda names the two runs, so a failing test ends in /Kernel or /Walk instead of an index.
INSTANTIATE_TEST_SUITE_P(BothResolutions, ConfinedDirectoryTest, ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) { return info.param == Resolution::Kernel ? "Kernel" : "Walk"; });

}  // namespace
}  // namespace druvanta
