// The store's file operations on a Windows file system: marker replacement, tree removal with
// links and junctions, the texts of Windows errors and the install-tree lock.
#include <windows.h>
#include <winioctl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "druvanta/install_tree.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/removal.hpp"
#include "system_message.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::io_error_message;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sorted because directory_iterator promises no order and the tests compare whole lists.
// Directories count like files, so a stray temporary beside the markers shows up as an extra name.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A handle on a file, closed when dropped.
class OpenFile {
public:
    // share says what other openers may do while this handle lives. OPEN_EXISTING creates nothing,
    // so a missing file leaves INVALID_HANDLE_VALUE; check is_open() first, or a test would run
    // with nothing held.
    OpenFile(const fs::path& path, DWORD share)
        : m_handle(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~OpenFile() { ::CloseHandle(m_handle); }
    bool is_open() const { return m_handle != INVALID_HANDLE_VALUE; }
    std::string read_all() {
        char buffer[256];
        DWORD n = 0;
        ::SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN);
        return ::ReadFile(m_handle, buffer, sizeof buffer, &n, nullptr) ? std::string(buffer, n) : "";
    }
private:
    HANDLE m_handle;
};

// The former marker is longer than the new one, so an overwrite in place would read back as
// 0.4.0-longer-than-the-next. The name list then shows that no third file stays behind.
TEST(MarkerReplace, ReplacesTheWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    write_file(dir.path() / "active", "0.3.0-longer-than-the-next");
    ASSERT_TRUE(activate_version(dir.path(), "0.4.0").has_value());
    EXPECT_EQ(read_file(dir.path() / "active"), "0.4.0");
    EXPECT_EQ(read_file(dir.path() / "previous"), "0.3.0-longer-than-the-next");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"active", "previous"}));
}

TEST(MarkerReplace, AFailedReplaceReportsTheSystemsTextAndLeavesNoTemporary) {
    TempDir dir;
    write_file(dir.path() / "active" / "in-the-way", "");  // a directory cannot be replaced by a file
    const auto result = activate_version(dir.path(), "0.4.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), io_error_message(ERROR_ACCESS_DENIED));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"active"});
}

TEST(TreeRemoval, RemovesReadOnlyFilesAndNestedDirectories) {
    TempDir dir;
    const fs::path component = dir.path() / "runtime";
    write_file(version_dir(component, "0.3.0") / "druvanta-runtime.exe", "MZ");
    write_file(component / "active", "0.3.0");
    const fs::path read_only = version_dir(component, "0.3.0") / "read-only.dll";
    write_file(read_only, "r");
    // Windows refuses to delete a file with this attribute, so the removal below has to deal with
    // the attribute first.
    ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));

    ASSERT_TRUE(remove_component(component).has_value());
    EXPECT_FALSE(fs::exists(component));
    EXPECT_TRUE(remove_component(component).has_value());  // nothing left: success
}

TEST(TreeRemoval, AFileHeldOpenElsewhereFailsWithTheSystemsTextAndKeepsTheRest) {
    TempDir dir;
    const fs::path component = dir.path() / "engine" / "cuda";
    const fs::path held = version_dir(component, "1.0.0") / "worker.dll";
    write_file(held, "w");
    // Deleting needs delete access, which the system denies while a handle that does not share it
    // is open. Declared after dir, so it closes before dir is destroyed.
    OpenFile other_program(held, FILE_SHARE_READ);  // no FILE_SHARE_DELETE
    ASSERT_TRUE(other_program.is_open());

    const auto result = remove_component(component);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), io_error_message(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(fs::exists(held));
}

// Makes a junction (a mount point) at link to target, as mklink /J does.
bool make_junction(const fs::path& link, const fs::path& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    // Backup semantics are needed to open a directory at all, and the reparse flag opens the link
    // itself instead of following it.
    const HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target.native();
    const std::wstring print = target.native();
    // Laid out like the mount-point form of REPARSE_DATA_BUFFER: eight bytes of header up to
    // reserved, four WORDs placing the two names, then the names. data{} zeroes it, which supplies
    // substitute_offset 0 and the null after each name.
    struct {
        DWORD tag;
        WORD data_length, reserved, substitute_offset, substitute_length, print_offset, print_length;
        wchar_t names[2048];
    } data{};
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data.print_offset = static_cast<WORD>(data.substitute_length + sizeof(wchar_t));
    data.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::copy(substitute.begin(), substitute.end(), data.names);
    std::copy(print.begin(), print.end(), data.names + substitute.size() + 1);
    // Counts the bytes after the eight-byte header: four WORDs, both names and their nulls. For
    // the target C:\t the substitute name has 8 characters, so substitute_length is 16,
    // print_offset 18 and print_length 8; data_length is 8 + 18 + 8 + 2 = 36, and 44 bytes are
    // passed below.
    data.data_length = static_cast<WORD>(4 * sizeof(WORD) + data.print_offset + data.print_length + sizeof(wchar_t));
    DWORD returned = 0;
    const bool made = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, 8 + data.data_length, nullptr, 0, &returned, nullptr);
    ::CloseHandle(h);
    return made;
}

bool is_reparse_point(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first check a missing path would
    // pass for a reparse point. The attributes are the link's own, not its target's.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(TreeRemoval, RemovesAJunctionAndAFileLinkToADirectoryButNeverWhatTheyPointTo) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    write_file(outside / "precious", "keep me");
    const fs::path component = dir.path() / "engine" / "cuda";
    write_file(version_dir(component, "1.0.0") / "worker.exe", "MZ");
    const fs::path junction = version_dir(component, "1.0.0") / "junction-to-outside";
    const fs::path file_link = component / "file-link-to-outside";
    const bool junction_made = make_junction(junction, outside) && is_reparse_point(junction);
    // Without the directory flag: a file link whose target is a directory.
    const bool link_made = ::CreateSymbolicLinkW(file_link.c_str(), outside.c_str(),
                                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                           is_reparse_point(file_link);
    if (!junction_made || !link_made) {
        // Wine 8 makes neither: FSCTL_SET_REPARSE_POINT is not supported and CreateSymbolicLinkW
        // reports success without making a link.
        GTEST_SKIP() << "this system cannot make a junction (" << junction_made << ") or a symbolic link ("
                     << link_made << ")";
    }

    // Both links lie inside the removed tree and lead to outside. A removal that walked through
    // either one would delete precious, so its text is read once the tree is gone.
    ASSERT_TRUE(remove_component(component).has_value());
    EXPECT_FALSE(fs::exists(component));
    EXPECT_EQ(read_file(outside / "precious"), "keep me");
}

TEST(InstallTreeLock, ASecondHolderWaitsUntilTheFirstLetsGo) {
    TempDir dir;
    const fs::path root = dir.path() / ".druvanta-runtime";
    auto first = InstallTreeLock::acquire(root, {});
    ASSERT_TRUE(first.has_value());

    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool acquired = false;
    std::thread second([&] {
        auto lock = InstallTreeLock::acquire(root, [&] {
            const std::lock_guard guard(mutex);
            waiting = true;
            changed.notify_all();
        });
        const std::lock_guard guard(mutex);
        acquired = lock.has_value();
        changed.notify_all();
    });
    {
        std::unique_lock guard(mutex);
        // Ends on acquired too, so a lock that lets both holders in fails the expectations below
        // instead of hanging the test. The thread writes both flags under the same mutex.
        changed.wait(guard, [&] { return waiting || acquired; });
        EXPECT_TRUE(waiting);
        EXPECT_FALSE(acquired);
    }
    // Has to come before join: the second thread stays blocked in acquire until the first lock is
    // destroyed, which assigning an error does.
    first = std::unexpected(InstallerError::io_described("released"));  // lets go of the lock
    second.join();
    EXPECT_TRUE(acquired);
}

}  // namespace
}  // namespace druvanta
