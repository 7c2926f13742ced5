// Windows has no openat: each directory on the way is opened as itself, checked, and held open
// without delete sharing while the step runs on the full path, so that none of them can be
// renamed away and replaced by a link or junction until the step is done.
#include "confined_directory.hpp"

#include <windows.h>

#include <utility>
#include <vector>

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;
using file_system::FileMode;
using file_system::OutputFile;

namespace {

// The error of the last system call; the code stays for the caller to look at.
template <typename T = void> Result<T> failure() {
    const DWORD code = ::GetLastError();
    Result<T> failed = std::unexpected(file_system::last_error());
    ::SetLastError(code);
    return failed;
}

// The directories on the way to a step's last component, open until the step is done.
class HeldDirectories {
public:
    HeldDirectories() = default;
    HeldDirectories(const HeldDirectories&) = delete;
    HeldDirectories& operator=(const HeldDirectories&) = delete;
    ~HeldDirectories() {
        for (const HANDLE h : m_handles) ::CloseHandle(h);
    }

    // Opens each directory from root down to relative's parent; a reparse point (a link or a
    // junction) or anything but a directory among them fails.
    Result<fs::path> walk(const fs::path& root, const fs::path& relative) {
        fs::path at = root;
        for (const fs::path& component : relative.parent_path()) {
            if (component == L".." || component == L"." || component.empty()) {
                ::SetLastError(ERROR_INVALID_NAME);
                return failure<fs::path>();
            }
            at /= component;
            const HANDLE h = ::CreateFileW(at.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) return failure<fs::path>();
            m_handles.push_back(h);
            BY_HANDLE_FILE_INFORMATION info;
            if (!::GetFileInformationByHandle(h, &info)) return failure<fs::path>();
            if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
                return failure<fs::path>();
            }
            if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                ::SetLastError(ERROR_DIRECTORY);
                return failure<fs::path>();
            }
        }
        return root / relative;
    }

private:
    std::vector<HANDLE> m_handles;
};

bool is_missing_error(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

struct ConfinedDirectory::Native {
    fs::path root;
};

ConfinedDirectory::ConfinedDirectory(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
ConfinedDirectory::ConfinedDirectory(ConfinedDirectory&&) noexcept = default;
ConfinedDirectory& ConfinedDirectory::operator=(ConfinedDirectory&&) noexcept = default;
ConfinedDirectory::~ConfinedDirectory() = default;

Result<ConfinedDirectory> ConfinedDirectory::open(const fs::path& directory, Resolution) {
    if (!file_system::is_directory(directory)) {
        ::SetLastError(ERROR_DIRECTORY);
        return failure<ConfinedDirectory>();
    }
    return ConfinedDirectory(std::make_unique<Native>(Native{directory}));
}

Result<EntryKind> ConfinedDirectory::entry_kind(const fs::path& relative) {
    if (relative.empty()) return EntryKind::Directory;
    HeldDirectories held;
    const auto path = held.walk(m_native->root, relative);
    if (!path) {
        if (is_missing_error(::GetLastError())) return EntryKind::Missing;
        return std::unexpected(path.error());
    }
    return file_system::entry_kind(*path);
}

Result<void> ConfinedDirectory::create_new_directory(const fs::path& relative) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk(m_native->root, relative));
    return file_system::create_new_directory(path);
}

Result<std::optional<OutputFile>> ConfinedDirectory::create_fresh(const fs::path& relative, FileMode mode,
                                                                  file_system::ModeAtCreation masked) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk(m_native->root, relative));
    return OutputFile::create_fresh(path, mode, masked);
}

Result<OutputFile> ConfinedDirectory::create_new(const fs::path& relative, FileMode mode) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk(m_native->root, relative));
    return OutputFile::create_new(path, mode);
}

// Windows has no execute bits to set; the path is still checked, as on other systems.
Result<void> ConfinedDirectory::set_mode(const fs::path& relative, FileMode) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk(m_native->root, relative));
    DRUVANTA_TRY_ASSIGN(const EntryKind kind, file_system::entry_kind(path));
    if (kind != EntryKind::File) {
        ::SetLastError(kind == EntryKind::Missing ? ERROR_FILE_NOT_FOUND : ERROR_CANT_RESOLVE_FILENAME);
        return failure();
    }
    return {};
}

Result<void> ConfinedDirectory::create_link(const std::string& target, const fs::path& relative) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk(m_native->root, relative));
    return file_system::create_link(target, path);
}

Result<std::string> ConfinedDirectory::read_link(const fs::path& relative) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk(m_native->root, relative));
    return file_system::read_link(path);
}

std::optional<std::string> ConfinedDirectory::read_small_regular_file(const fs::path& relative, std::size_t limit) {
    HeldDirectories held;
    const auto path = held.walk(m_native->root, relative);
    if (!path) return std::nullopt;
    return file_system::read_small_regular_file(*path, limit);
}

Result<void> ConfinedDirectory::remove_file(const fs::path& relative) {
    HeldDirectories held;
    const auto path = held.walk(m_native->root, relative);
    if (!path) {
        if (is_missing_error(::GetLastError())) return {};
        return std::unexpected(path.error());
    }
    return file_system::remove_file(*path);
}

Result<void> ConfinedDirectory::remove_tree(const fs::path& relative) {
    if (relative.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);  // the directory itself is not below itself
        return failure();
    }
    HeldDirectories held;
    const auto path = held.walk(m_native->root, relative);
    if (!path) {
        if (is_missing_error(::GetLastError())) return {};
        return std::unexpected(path.error());
    }
    return file_system::remove_tree(*path);
}

}  // namespace druvanta
