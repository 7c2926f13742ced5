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
        DRUVANTA_TRY(walk_directories(root, relative.parent_path()));
        return root / relative;
    }

    // The same down to relative itself, which must be a directory too.
    Result<fs::path> walk_directory(const fs::path& root, const fs::path& relative) {
        DRUVANTA_TRY(walk_directories(root, relative));
        return relative.empty() ? root : root / relative;
    }

private:
    Result<void> walk_directories(const fs::path& root, const fs::path& directories) {
        fs::path at = root;
        for (const fs::path& component : directories) {
            if (component == L".." || component == L"." || component.empty()) {
                ::SetLastError(ERROR_INVALID_NAME);
                return failure();
            }
            at /= component;
            const HANDLE h = ::CreateFileW(at.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                // A directory missing on the way is what the system names so for a full path.
                if (::GetLastError() == ERROR_FILE_NOT_FOUND) ::SetLastError(ERROR_PATH_NOT_FOUND);
                return failure();
            }
            m_handles.push_back(h);
            BY_HANDLE_FILE_INFORMATION info;
            if (!::GetFileInformationByHandle(h, &info)) return failure();
            if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
                return failure();
            }
            if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                ::SetLastError(ERROR_DIRECTORY);
                return failure();
            }
        }
        return {};
    }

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

Result<ConfinedDirectory> ConfinedDirectory::open_directory(const fs::path& relative) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk_directory(m_native->root, relative));
    return ConfinedDirectory(std::make_unique<Native>(Native{path}));
}

Result<std::vector<std::string>> ConfinedDirectory::list_directory(const fs::path& relative) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk_directory(m_native->root, relative));
    return file_system::list_directory(path);
}

Result<void> ConfinedDirectory::remove_empty_directory(const fs::path& relative) {
    HeldDirectories held;
    const auto path = held.walk(m_native->root, relative);
    if (!path) {
        if (is_missing_error(::GetLastError())) return {};
        return std::unexpected(path.error());
    }
    // A link or junction in its place goes as itself, which RemoveDirectoryW does too.
    if (!::RemoveDirectoryW(path->c_str())) {
        const DWORD error = ::GetLastError();
        if (!is_missing_error(error) && error != ERROR_DIR_NOT_EMPTY && error != ERROR_DIRECTORY) return failure();
    }
    return {};
}

Result<void> ConfinedDirectory::rename(const fs::path& from, const fs::path& to) {
    HeldDirectories from_held;
    DRUVANTA_TRY_ASSIGN(const fs::path from_path, from_held.walk(m_native->root, from));
    HeldDirectories to_held;
    DRUVANTA_TRY_ASSIGN(const fs::path to_path, to_held.walk(m_native->root, to));
    // MoveFileExW moves a link as the link it is.
    return file_system::rename(from_path, to_path);
}

Result<file_system::Exchange> ConfinedDirectory::exchange(const fs::path&, const fs::path&) {
    // MoveFileEx has no exchange; the caller falls back to two renames.
    return file_system::Exchange::NotAvailable;
}

Result<file_system::InputFile> ConfinedDirectory::open_input(const fs::path& relative) {
    HeldDirectories held;
    DRUVANTA_TRY_ASSIGN(const fs::path path, held.walk(m_native->root, relative));
    // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, and refused below.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure<file_system::InputFile>();
    file_system::InputFile file(reinterpret_cast<std::intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return failure<file_system::InputFile>();
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return failure<file_system::InputFile>();
    }
    return file;
}

Result<EntryIdentity> ConfinedDirectory::identity(const fs::path& relative) {
    HeldDirectories held;
    fs::path path = m_native->root;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!relative.empty()) {
        DRUVANTA_TRY_ASSIGN(path, held.walk(m_native->root, relative));
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;  // a link is itself, not what it points to
    }
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure<EntryIdentity>();
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = ::GetFileInformationByHandle(h, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!read) {
        ::SetLastError(error);
        return failure<EntryIdentity>();
    }
    return EntryIdentity{info.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace druvanta
