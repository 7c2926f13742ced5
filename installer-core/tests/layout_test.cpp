/*
 * Covers how the install root is found from the environment, how paths below it are composed, and
 * how the "active" and "previous" marker files are read and written. The lookups for the runtime
 * and the engine worker combine these: the marker names a version, the version gives a directory,
 * and the platform gives the file name. Environment and platform are mostly passed in as values,
 * so one host can check the results for another system.
 */
#include <cerrno>
#include <map>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "system_error_text.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::HomeFixture;
using testing::TempDir;
using testing::write_file;

// Builds a lookup over a fixed map in place of the process environment. The map is captured by
// value, so the lookup stays valid after the argument is gone. An absent name gives nullopt while
// a name set to "" gives an empty string, a difference the InstallRoot tests rely on.
EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(InstallRoot, HomeComesBeforeUserProfile) {
    // Absolute paths of this system.
#if defined(_WIN32)
    const std::string top = "C:";
#else
    // Left empty, so that the paths below start with a slash and are absolute.
    const std::string top;
#endif
    // The home directory need not exist; the root is derived from the text alone.
    EXPECT_EQ(install_root(env_of({{"HOME", top + "/no/such/home"}, {"USERPROFILE", top + "/p"}})),
              fs::path(top + "/no/such/home/.druvanta-runtime"));
    EXPECT_EQ(install_root(env_of({{"USERPROFILE", top + "/p"}})), fs::path(top + "/p/.druvanta-runtime"));
    EXPECT_EQ(install_root(env_of({})), std::nullopt);
}

// A HOME that is set but unusable ends the search: it does not fall through to USERPROFILE, even
// when that holds a usable path. "~" is not expanded and counts as relative.
TEST(InstallRoot, AnEmptyOrRelativeHomeGivesNone) {
    for (const char* home : {"", "home", "./home", "~", "../h"}) {
        SCOPED_TRACE(home);
        EXPECT_EQ(install_root(env_of({{"HOME", home}})), std::nullopt);
        EXPECT_EQ(install_root(env_of({{"HOME", home}, {"USERPROFILE", "/p"}})), std::nullopt) << "HOME decides";
        EXPECT_EQ(install_root(env_of({{"USERPROFILE", home}})), std::nullopt);
    }
}

TEST(Layout, PathsFollowTheInstallTree) {
    const fs::path root = "/h/.druvanta-runtime";
    EXPECT_EQ(runtime_dir(root), fs::path("/h/.druvanta-runtime/runtime"));
    EXPECT_EQ(engine_dir(root, "cuda"), fs::path("/h/.druvanta-runtime/engine/cuda"));
    EXPECT_EQ(version_dir(engine_dir(root, "cuda"), "1.2.0"), fs::path("/h/.druvanta-runtime/engine/cuda/versions/1.2.0"));
    EXPECT_EQ(runtime_executable_name(Platform::windows_x64()), "druvanta-runtime.exe");
    EXPECT_EQ(runtime_executable_name(Platform::linux_x64()), "druvanta-runtime");
}

// The kind is matched with its case, so "CUDA" fails where "cuda" succeeds, and the error repeats
// the kind as it was typed. Targets spell the platform "win-x64", while messages spell it
// "windows/x86_64".
TEST(EngineTarget, OnlyCudaHasATargetAndTheKindIsExact) {
    EXPECT_EQ(engine_target("cuda", Platform::windows_x64()).value(), "engine-cuda-win-x64");
    EXPECT_EQ(engine_target("cuda", Platform::linux_x64()).value(), "engine-cuda-linux-x64");
    const struct { const char* kind; Platform platform; const char* message; } failures[] = {
        {"mlx", Platform::windows_x64(), "this platform is not a supported target: mlx on windows/x86_64"},
        {"CUDA", Platform::windows_x64(), "this platform is not a supported target: CUDA on windows/x86_64"},
        {"mlx", Platform::linux_x64(), "this platform is not a supported target: mlx on linux/x86_64"},
    };
    for (const auto& f : failures) EXPECT_EQ(engine_target(f.kind, f.platform).error().message(), f.message);
}

// White space is trimmed at both ends only: the blank inside "1.0.0 beta" is kept. Text that is
// blank after trimming, or is not valid UTF-8, names no version.
TEST(ReadMarker, TrimsUnicodeWhiteSpaceAndRejectsBlankOrInvalidText) {
    TempDir dir;
    // Some literals are split in two because a hex escape takes in every hex digit that follows
    // it: "\xA0" written directly before "0.4.1" would be read as the escape \xA00.
    const struct { const char* name; std::string content; std::optional<std::string> version; } cases[] = {
        {"crlf", "0.4.1\r\n", "0.4.1"},
        {"spaces only", "   ", std::nullopt},
        {"empty", "", std::nullopt},
        {"nbsp and ideographic space", "\xC2\xA0" "0.4.1\xE3\x80\x80", "0.4.1"},
        {"line separator and tabs", "\t\xE2\x80\xA8" "1.0.0 beta\xE2\x80\xA9\x0B\x0C", "1.0.0 beta"},
        {"next line and narrow nbsp", "\xC2\x85" "2.0.0\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80\xE2\x80\x8A", "2.0.0"},
        {"invalid utf-8", "0.4.1\xFF", std::nullopt},
        // Not white space, but format characters: no install writes them, so they name nothing.
        {"zero width space", "\xE2\x80\x8B" "1.0.0", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF" "1.0.0", std::nullopt},
        {"right-to-left override", "0.9.0\xE2\x80\xAE", std::nullopt},
        {"soft hyphen inside", "1.0\xC2\xAD" "0", std::nullopt},
        {"a letter from beyond the table", "1.0.0-\xF0\x9D\x90\x80", "1.0.0-\xF0\x9D\x90\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path() / "active", c.content);
        EXPECT_EQ(read_marker(dir.path(), "active"), c.version);
    }
    EXPECT_EQ(read_marker(dir.path(), "previous"), std::nullopt);
    // A directory under the marker's name reads the same as a missing marker: no version, and no
    // exception.
    fs::create_directory(dir.path() / "previous");
    EXPECT_EQ(previous_version(dir.path()), std::nullopt);
}

// A marker's text becomes a directory name below versions/, so text such as "../../x" would lead
// out of the tree if it were accepted as a version.
TEST(ReadMarker, NamesNoVersionForWhatNoInstallWrites) {
    TempDir dir;
    const struct { const char* name; std::string content; } texts[] = {
        {"climbing out", "../../x"}, {"a path", "a/b"}, {"dot dot", ".."}, {"escape character", "1.0\x1b[2J"},
        {"C1 control", "1.0\xC2\x9B"}, {"inner line break", "0.9\n.0"},
        // Names Windows would not keep as written, or a character that shows as nothing.
        {"trailing dot", "0.9.0."}, {"device name", "nul"}, {"variation selector", "1.0.0\xEF\xB8\x8F"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        write_file(dir.path() / "active", t.content);
        EXPECT_EQ(active_version(dir.path()), std::nullopt);
    }
#if !defined(_WIN32)  // FIFOs, and links any user may make, are POSIX's
    // Not a regular file: a FIFO is never waited on, a link is not followed.
    fs::remove(dir.path() / "active");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo((dir.path() / "active").c_str(), 0644), 0);
    EXPECT_EQ(active_version(dir.path()), std::nullopt);
    // The link's target holds a valid version, so the nullopt below can come only from the marker
    // being a link.
    write_file(dir.path() / "elsewhere", "1.0.0");
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "previous");
    EXPECT_EQ(previous_version(dir.path()), std::nullopt);
#endif
}

class ExecutableLookup : public HomeFixture {};

TEST_F(ExecutableLookup, RuntimeExecutableIsThatOfTheActiveVersionOnly) {
    const auto runtime = runtime_dir(root);
    EXPECT_EQ(runtime_executable(root), std::nullopt);
    write_file(version_dir(runtime, "0.3.0") / runtime_executable_name(Platform::host()), "bin");
    fs::create_directories(version_dir(runtime, "0.4.0"));
    write_file(runtime / "active", "0.4.0");
    // Version 0.4.0 is active but its directory is empty. The lookup reports nothing rather than
    // falling back to 0.3.0, which does have an executable.
    EXPECT_EQ(runtime_executable(root), std::nullopt);
    write_file(runtime / "active", "0.3.0\n");
    EXPECT_EQ(runtime_executable(root), version_dir(runtime, "0.3.0") / runtime_executable_name(Platform::host()));
    // The other system's name is looked for with that system's platform.
    const Platform other = Platform::host().executable_suffix.empty() ? Platform::windows_x64() : Platform::linux_x64();
    // The active version holds only the host's file name, with or without ".exe", so the other
    // platform's name is not found.
    EXPECT_EQ(runtime_executable(root, other), std::nullopt);
}

TEST_F(ExecutableLookup, WorkerSitsInADirectoryNamedAfterTheTarget) {
    const auto cuda = engine_dir(root, "cuda");
    write_file(cuda / "active", "1.2.0");
    // This file has the right name but lies directly in the version directory; the worker is
    // expected one level deeper, in a directory named after the target.
    write_file(version_dir(cuda, "1.2.0") / "engine-cuda-win-x64.exe", "not here");
    EXPECT_EQ(engine_worker_executable(root, "cuda", Platform::windows_x64()), std::nullopt);
    const auto worker = version_dir(cuda, "1.2.0") / "engine-cuda-win-x64" / "engine-cuda-win-x64.exe";
    write_file(worker, "worker");
    EXPECT_EQ(engine_worker_executable(root, "cuda", Platform::windows_x64()), worker);
    // A kind without a target on this platform gives an empty result here, not the error that
    // engine_target returns.
    EXPECT_EQ(engine_worker_executable(root, "mlx", Platform::windows_x64()), std::nullopt);
}

// The old active version moves to "previous" only when it differs from the one being activated.
// Installing 0.4.0 over active 0.3.0 makes 0.3.0 the previous one and forgets 0.2.0; installing
// 0.4.0 again leaves "previous" alone, so it never comes to name the active version.
TEST(ActivateVersion, FollowsTheActivationTable) {
    const struct {
        const char* name;
        std::optional<std::string> active, previous;
        std::string install;
        std::optional<std::string> active_after, previous_after;
    } cases[] = {
        {"no active, no previous", std::nullopt, std::nullopt, "0.4.0", "0.4.0", std::nullopt},
        {"no active keeps previous", std::nullopt, "0.1.0", "0.4.0", "0.4.0", "0.1.0"},
        {"same version keeps previous", "0.4.0", "0.3.0", "0.4.0", "0.4.0", "0.3.0"},
        {"new version retains the old", "0.3.0", "0.2.0", "0.4.0", "0.4.0", "0.3.0"},
        {"padded active counts as that version", "0.4.0\r\n", "0.3.0", "0.4.0", "0.4.0", "0.3.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.active) write_file(dir.path() / "active", *c.active);
        if (c.previous) write_file(dir.path() / "previous", *c.previous);
        // No versions directory exists in this tree: activation only writes markers and does not
        // check that the version is installed.
        ASSERT_TRUE(activate_version(dir.path(), c.install).has_value());
        EXPECT_EQ(active_version(dir.path()), c.active_after);
        EXPECT_EQ(previous_version(dir.path()), c.previous_after);
        // Reads the raw bytes, since active_version would trim them. In the padded case this shows
        // that the marker was rewritten without its "\r\n".
        EXPECT_EQ(testing::read_file(dir.path() / "active"), c.install);  // no line break
        // The temporary file of the atomic write does not stay behind.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, std::size_t(c.previous_after ? 2 : 1));
    }
}

#if !defined(_WIN32)  // a link any user may make: POSIX (on Windows: file_system_win_test.cpp)
TEST(ActivateVersion, ALinkAtTheMarkerTemporaryIsReplacedNeverWrittenThrough) {
    TempDir dir;
    write_file(dir.path() / "outside", "precious");
    // The temporary's name ends in the process id, so the link sits exactly where this process is
    // about to write.
    fs::create_symlink(dir.path() / "outside", dir.path() / ("active.tmp-" + std::to_string(::getpid())));
    ASSERT_TRUE(activate_version(dir.path(), "0.4.0").has_value());
    EXPECT_EQ(testing::read_file(dir.path() / "outside"), "precious");
    EXPECT_EQ(testing::read_file(dir.path() / "active"), "0.4.0");
    // symlink_status looks at the link itself, so a link left behind would be noticed whatever it
    // points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / ("active.tmp-" + std::to_string(::getpid())))));
}

#endif

// "previous" has to be written before "active". If that first write fails, the activation stops
// with the old version still active; in the opposite order the new version would be active with no
// record of the one it replaced.
TEST(ActivateVersion, AFailedWriteOfPreviousLeavesActiveUnchanged) {
    TempDir dir;
    write_file(dir.path() / "active", "0.3.0");
    write_file(dir.path() / "previous" / "in-the-way", "");  // a directory cannot be replaced by a file
    const auto result = activate_version(dir.path(), "0.4.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), testing::io_error_text(EISDIR, 5));  // ERROR_ACCESS_DENIED
    EXPECT_EQ(active_version(dir.path()), "0.3.0");
}

}  // namespace
}  // namespace druvanta
