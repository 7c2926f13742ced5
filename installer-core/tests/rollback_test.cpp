/*
 * Runs roll_back and remove_component on real directories and checks what stays on disk. A
 * component holds a versions directory and two marker files, active and previous; installing moves
 * the old active version into previous, and rolling back moves it back and deletes previous. The
 * tests therefore look at both markers after a success and after a refusal. The removal tests
 * check that deletion stays inside the component and that a failure is reported with the system's
 * error.
 */
#include <cerrno>
#include <cstdlib>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/removal.hpp"
#include "druvanta/rollback.hpp"
#include "system_error_text.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::TempDir;
using testing::write_file;

class Rollback : public ::testing::Test {
protected:
    // Must precede component, whose initializer uses its path.
    TempDir dir;
    fs::path component = dir.path() / "runtime";
    // Order matters to callers: each call makes its version active and the one before it previous.
    // The ASSERT leaves just this helper, so the calling test goes on after a failure.
    void install(const std::string& version) {
        write_file(version_dir(component, version) / "druvanta-runtime", "bin " + version);
        ASSERT_TRUE(activate_version(component, version).has_value());
    }
};

TEST_F(Rollback, GoesOneStepBackAndConsumesPrevious) {
    install("0.3.0");
    install("0.4.0");
    EXPECT_EQ(roll_back(component).value(), "0.3.0");
    EXPECT_EQ(testing::read_file(component / "active"), "0.3.0");
    EXPECT_FALSE(fs::exists(component / "previous"));
    // The version rolled back from stays on disk; only the markers change.
    EXPECT_TRUE(fs::is_directory(version_dir(component, "0.4.0")));
    // With previous used up there is nothing to go back to, which is a success holding nullopt and
    // not an error.
    EXPECT_EQ(roll_back(component).value(), std::nullopt);
    // Installing 0.4.0 again records 0.3.0 once more.
    install("0.4.0");
    EXPECT_EQ(previous_version(component), "0.3.0");
}

TEST_F(Rollback, NeedsThePreviousVersionDirectory) {
    const struct { const char* name; void (*make)(const fs::path& version_path); } cases[] = {
        {"missing directory", [](const fs::path&) {}},
        {"plain file", [](const fs::path& p) { write_file(p, "not a directory"); }},
#if !defined(_WIN32)  // a link any user may make: POSIX
        {"link to nowhere", [](const fs::path& p) { fs::create_directories(p.parent_path()); fs::create_directory_symlink("/nonexistent/x", p); }},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the directory, file or link left by the case before, which would otherwise decide
        // this one.
        fs::remove_all(component);
        write_file(component / "active", "0.4.0");
        write_file(component / "previous", "0.3.0");
        c.make(version_dir(component, "0.3.0"));
        // A refused rollback must leave both markers as they were.
        EXPECT_EQ(roll_back(component).value(), std::nullopt);
        EXPECT_EQ(previous_version(component), "0.3.0");
        EXPECT_EQ(active_version(component), "0.4.0");
    }
}

TEST_F(Rollback, NeverActivatesADirectoryOutsideTheVersions) {
    install("0.4.0");
    fs::create_directories(component / "x");
    fs::create_directories(dir.path() / "x");
    // Below versions, "../x" leads to x in the component and "../../x" to x beside it. Both
    // directories were created above, so the refusal can come only from the name.
    for (const char* previous : {"../x", "../../x"}) {
        SCOPED_TRACE(previous);
        write_file(component / "previous", previous);
        EXPECT_EQ(roll_back(component).value(), std::nullopt);
        EXPECT_EQ(active_version(component), "0.4.0");
    }
}

#if !defined(_WIN32)  // a link any user may make: POSIX (on Windows: file_system_win_test.cpp)
TEST_F(Rollback, AcceptsALinkToADirectoryAndAVersionWithoutExecutable) {
    write_file(component / "active", "0.4.0");
    write_file(component / "previous", "0.3.0");
    // Stays empty, so the version has no executable either; a directory reached through the link
    // is enough.
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directories(component / "versions");
    fs::create_directory_symlink(dir.path() / "elsewhere", version_dir(component, "0.3.0"));
    EXPECT_EQ(roll_back(component).value(), "0.3.0");
}

#endif

TEST_F(Rollback, AFailedWriteOfActiveKeepsPrevious) {
    // Writing a file inside it makes active a directory, so the marker cannot be written.
    write_file(component / "active" / "in-the-way", "");
    write_file(component / "previous", "0.3.0");
    fs::create_directories(version_dir(component, "0.3.0"));
    const auto result = roll_back(component);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), testing::io_error_text(EISDIR, 5));  // ERROR_ACCESS_DENIED
    // The marker previous may go only once active is written; deleted earlier, a failed write
    // would lose the version to return to.
    EXPECT_EQ(previous_version(component), "0.3.0");
}

TEST(Removal, DeletesTheComponentOnlyAndNeverFollowsLinks) {
    TempDir dir;
    const fs::path root = dir.path() / ".druvanta-runtime";
    const fs::path cuda = engine_dir(root, "cuda");
    write_file(version_dir(cuda, "1.0.0") / "engine-cuda-linux-x64" / "worker", "w");
    write_file(cuda / "active", "1.0.0");
    write_file(engine_dir(root, "mlx") / "active", "0.1.0");
    write_file(runtime_dir(root) / "active", "0.3.0");
    write_file(dir.path() / "outside" / "precious", "keep me");
#if !defined(_WIN32)  // links any user may make: POSIX (on Windows: file_system_win_test.cpp)
    fs::create_directory_symlink(dir.path() / "outside", version_dir(cuda, "1.0.0") / "link-to-outside");
    fs::create_symlink(dir.path() / "outside" / "precious", cuda / "file-link");
#endif
    const fs::path read_only = version_dir(cuda, "1.0.0") / "read-only";
    write_file(read_only, "r");
    // On Windows a read-only file cannot be deleted until the attribute is cleared; on POSIX the
    // directory's permissions decide.
    fs::permissions(read_only, fs::perms::owner_read);

    ASSERT_TRUE(remove_component(cuda).has_value());
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cuda)));
    EXPECT_EQ(testing::read_file(dir.path() / "outside" / "precious"), "keep me");
    EXPECT_EQ(active_version(engine_dir(root, "mlx")), "0.1.0");
    EXPECT_EQ(active_version(runtime_dir(root)), "0.3.0");
}

TEST(Removal, AMissingComponentIsSuccess) {
    TempDir dir;
    // The parent directory is missing too.
    EXPECT_TRUE(remove_component(dir.path() / "never" / "installed").has_value());
}

#if !defined(_WIN32)  // read-only directories and chattr; on Windows: file_system_win_test.cpp
// Makes a directory's entries undeletable for the test's life: a read-only directory for a
// normal user; for root, which ignores permissions, the immutable attribute.
class UndeletableEntries {
public:
    // Removing an entry needs write permission on its directory, so read and execute still allow
    // listing but no deletion. The path goes into a shell command in single quotes and must not
    // contain one itself.
    explicit UndeletableEntries(fs::path dir) : m_dir(std::move(dir)) {
        if (::geteuid() != 0) {
            fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
            m_expected = "io error: Permission denied (os error 13)";
        } else if (std::system(("chattr +i '" + m_dir.string() + "' 2>/dev/null").c_str()) == 0) {
            m_expected = "io error: Operation not permitted (os error 1)";
        }
    }
    // The attribute would also stop the temporary directory from being deleted, so it has to be
    // cleared first.
    ~UndeletableEntries() {
        if (::geteuid() == 0) (void)std::system(("chattr -i '" + m_dir.string() + "' 2>/dev/null").c_str());
    }
    // Empty when the file system offers no way to make them undeletable.
    const std::string& expected_message() const { return m_expected; }
private:
    fs::path m_dir;
    std::string m_expected;
};

TEST(Removal, AFailedDeletionReportsTheIoErrorAndKeepsTheRest) {
    TempDir dir;
    const fs::path component = dir.path() / "runtime";
    write_file(version_dir(component, "0.3.0") / "druvanta-runtime", "bin");
    // Declared after dir and so destroyed before it, which lifts the attribute before the cleanup.
    UndeletableEntries guard(component / "versions" / "0.3.0");
    if (guard.expected_message().empty()) GTEST_SKIP() << "cannot make entries undeletable here";
    const auto result = remove_component(component);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), guard.expected_message());
    EXPECT_TRUE(fs::exists(version_dir(component, "0.3.0") / "druvanta-runtime"));
}

#endif

}  // namespace
}  // namespace druvanta
