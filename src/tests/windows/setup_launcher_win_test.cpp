// The window's start of a pending setup on Windows: held against changes while it is checked,
// started detached with "/S /UPDATE" only when the check passes.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "windows_setup_launcher.hpp"

namespace druvanta::windows_shell {
namespace {

namespace fs = std::filesystem;

class SetupLauncherTest : public ::testing::Test {
protected:
    testing::TempDir temp;
    fs::path setup = temp.path() / "setup-0.3.1.exe";
    fs::path args = temp.path() / "setup-0.3.1.exe.args";
    WindowsSetupLauncher launcher;

    void SetUp() override { fs::copy_file(SETUP_PROBE_PATH, setup); }

    // The command line the probe wrote, once it has written it (a minute at most).
    std::string started_with() {
        for (int i = 0; i < 600 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return fs::exists(args) ? testing::read_file(args) : std::string("(not started)");
    }
};

TEST_F(SetupLauncherTest, StartsAVerifiedSetupSilentlyInUpdateMode) {
    const auto started = launcher.start_update(setup, [] { return true; });
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started_with(), "\"" + setup.string() + "\" /S /UPDATE");
}

TEST_F(SetupLauncherTest, TheSetupCannotBeChangedOrRemovedWhileItIsCheckedAndStarted) {
    bool write_refused = false, delete_refused = false;
    const auto started = launcher.start_update(setup, [&] {
        const HANDLE writer = ::CreateFileW(setup.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        write_refused = writer == INVALID_HANDLE_VALUE;
        if (!write_refused) ::CloseHandle(writer);
        delete_refused = !::DeleteFileW(setup.c_str());
        return true;
    });
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(write_refused);
    EXPECT_TRUE(delete_refused);
    EXPECT_EQ(started_with(), "\"" + setup.string() + "\" /S /UPDATE");
}

TEST_F(SetupLauncherTest, ASetupThatNoLongerVerifiesIsNeverStarted) {
    const auto started = launcher.start_update(setup, [] { return false; });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), setup.string() + " no longer has its recorded digest");
    // Nothing was started: the answer came before any process could be.
    EXPECT_FALSE(fs::exists(args));
}

TEST_F(SetupLauncherTest, KeepsUpdatesUnderTheUsersLocalApplicationData) {
    const auto folder = launcher.updates_directory("com.druvanta.desktop");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->filename(), "updates");
    EXPECT_EQ(folder->parent_path().filename(), "com.druvanta.desktop");
    EXPECT_EQ(folder->parent_path().parent_path().filename(), "Local");
}

}  // namespace
}  // namespace druvanta::windows_shell
