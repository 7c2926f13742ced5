// The file-system seam on Windows: the wide-character API throughout (a path's native form is
// UTF-16 already), errors as Windows error codes with the system's own text.
#include "file_system.hpp"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <utility>

#include "druvanta/utf16.hpp"

namespace druvanta::file_system {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
// INVALID_HANDLE_VALUE is -1, the "no file" value of the header's handles.
std::intptr_t stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
constexpr std::intptr_t kNoHandle = -1;

template <typename T = void> Result<T> failure() { return std::unexpected(last_error()); }

void close_quietly(std::intptr_t& handle) {
    if (handle != kNoHandle) ::CloseHandle(handle_of(handle));
    handle = kNoHandle;
}

Result<void> close_reporting(std::intptr_t& handle) {
    const HANDLE h = handle_of(std::exchange(handle, kNoHandle));
    if (!::CloseHandle(h)) return failure();
    return {};
}

bool is_missing_error(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Every share mode: the store's own handles never stand in the way of a rename or a deletion.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what path names for no data access: enough for metadata and the final path.
// FILE_FLAG_BACKUP_SEMANTICS lets directories open too.
HANDLE open_for_metadata(const fs::path& path, bool follow_links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> information(const fs::path& path) {
    const HANDLE h = open_for_metadata(path, true);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!read) return std::nullopt;
    return info;
}

// A reparse point is a link, a junction or something else that stands for another place: the
// store removes it as itself and never looks through it.
bool is_reparse_point(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

Result<void> write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return failure();
        bytes.remove_prefix(written);
    }
    return {};
}

// Deletes one entry that is not a directory to descend into: a file (read-only ones too) or a
// link of either kind. A directory link or junction goes with RemoveDirectoryW, which removes
// the link and leaves its target alone.
bool delete_entry(const fs::path& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(path.c_str());
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    return ::DeleteFileW(path.c_str());
}

Result<void> remove_directory_contents(const fs::path& directory) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileExW((directory / L"*").c_str(), FindExInfoBasic, &entry,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        return failure();
    }
    Result<void> result;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const fs::path child = directory / name;
        const DWORD attributes = entry.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_reparse_point(attributes)) {
            result = remove_directory_contents(child);
            if (result && !::RemoveDirectoryW(child.c_str())) result = failure();
        } else if (!delete_entry(child, attributes)) {
            result = failure();
        }
    } while (result && ::FindNextFileW(search, &entry));
    if (result && ::GetLastError() != ERROR_NO_MORE_FILES) result = failure();
    ::FindClose(search);
    return result;
}

}  // namespace

InstallerError last_error() { return InstallerError::io_from_os(static_cast<int>(::GetLastError())); }

std::optional<std::string> read_small_regular_file(const fs::path& path, std::size_t limit) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link is no file, so it is opened as itself and refused.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> content;
    BY_HANDLE_FILE_INFORMATION info;
    // FILE_TYPE_DISK: a pipe or device is never waited on.
    if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        content.emplace();
        char buffer[4096];
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(h, buffer, sizeof buffer, &n, nullptr) || content->size() + n > limit) {
                content.reset();
                break;
            }
            if (n == 0) break;
            content->append(buffer, n);
        }
    }
    ::CloseHandle(h);
    return content;
}

std::string temporary_suffix() { return ".tmp-" + std::to_string(::GetCurrentProcessId()); }

Result<OutputFile> OutputFile::create_new(const fs::path& path, FileMode) {
    // A file or link left at the name is removed, never written through; CREATE_NEW makes sure
    // that what is opened is the file created here. Windows has no execute bits to set.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || is_reparse_point(attributes))) {
        if (!delete_entry(path, attributes) && !is_missing_error(::GetLastError())) return failure<OutputFile>();
    }
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure<OutputFile>();
    return OutputFile(stored(h));
}

Result<std::optional<OutputFile>> OutputFile::create_fresh(const fs::path& path, FileMode, ModeAtCreation) {
    // CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT fails on anything at the name, a link included.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::nullopt;
        return failure<std::optional<OutputFile>>();
    }
    return std::optional<OutputFile>(OutputFile(stored(h)));
}

// Windows has no execute bits and no creation mask.
ModeAtCreation mode_at_creation() { return ModeAtCreation::Whole; }

OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoHandle)) {}
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}
OutputFile::~OutputFile() { close_quietly(m_handle); }

Result<void> OutputFile::write(std::string_view bytes) { return write_all(handle_of(m_handle), bytes); }

Result<void> OutputFile::sync() {
    if (!::FlushFileBuffers(handle_of(m_handle))) return failure();
    return {};
}

Result<void> OutputFile::close() { return close_reporting(m_handle); }

Result<InputFile> InputFile::open(const fs::path& path) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure<InputFile>();
    return InputFile(stored(h));
}

InputFile::InputFile(InputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoHandle)) {}
InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}
InputFile::~InputFile() { close_quietly(m_handle); }

Result<std::size_t> InputFile::read(char* buffer, std::size_t size) {
    DWORD n = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(handle_of(m_handle), buffer, wanted, &n, nullptr)) return failure<std::size_t>();
    return n;
}

Result<std::size_t> InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    // A positioned read moves the file pointer of a synchronous handle: put it back.
    const HANDLE h = handle_of(m_handle);
    LARGE_INTEGER zero{}, position{};
    if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) return failure<std::size_t>();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    const bool read = ::ReadFile(h, buffer, wanted, &n, &at) || ::GetLastError() == ERROR_HANDLE_EOF;
    const InstallerError error = last_error();
    ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    if (!read) return std::unexpected(error);
    return n;
}

Result<std::uint64_t> InputFile::size() {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_of(m_handle), &size)) return failure<std::uint64_t>();
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<void> InputFile::close() { return close_reporting(m_handle); }

Result<bool> same_file(const OutputFile& written, const InputFile& read) {
    BY_HANDLE_FILE_INFORMATION a, b;
    if (!::GetFileInformationByHandle(handle_of(written.m_handle), &a) ||
        !::GetFileInformationByHandle(handle_of(read.m_handle), &b)) {
        return failure<bool>();
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

Result<void> remove_tree(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (is_missing_error(::GetLastError())) return {};
        return failure();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_reparse_point(attributes)) {
        DRUVANTA_TRY(remove_directory_contents(path));
        if (!::RemoveDirectoryW(path.c_str())) return failure();
        return {};
    }
    if (!delete_entry(path, attributes)) return failure();
    return {};
}

Result<void> remove_file(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (is_missing_error(::GetLastError())) return {};
        return failure();
    }
    // A real directory is no file: leave it and say so, as unlink does.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_reparse_point(attributes)) {
        ::SetLastError(ERROR_DIRECTORY);
        return failure();
    }
    if (!delete_entry(path, attributes) && !is_missing_error(::GetLastError())) return failure();
    return {};
}

Result<void> create_directories(const fs::path& path) {
    if (file_system::is_directory(path)) return {};
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path && parent != path.root_path()) DRUVANTA_TRY(file_system::create_directories(parent));
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        // Made meanwhile by someone else: what was asked for is there.
        if (::GetLastError() == ERROR_ALREADY_EXISTS && file_system::is_directory(path)) return {};
        return failure();
    }
    return {};
}

// Windows has no execute bits to set.
Result<void> set_mode(const fs::path&, FileMode) { return {}; }

Result<void> create_new_directory(const fs::path& path) {
    if (!::CreateDirectoryW(path.c_str(), nullptr)) return failure();
    return {};
}

Result<void> rename(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return failure();
    return {};
}

Result<Exchange> exchange(const fs::path&, const fs::path&) {
    // MoveFileEx has no exchange; the caller falls back to two renames.
    return Exchange::NotAvailable;
}

Result<EntryKind> entry_kind(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (is_missing_error(::GetLastError())) return EntryKind::Missing;
        return failure<EntryKind>();
    }
    if (is_reparse_point(attributes)) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

bool is_directory(const fs::path& path) {
    const auto info = information(path);
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const fs::path& path) { return information(path).has_value(); }

Result<std::string> read_link(const fs::path& path) {
    const HANDLE h = open_for_metadata(path, false);
    if (h == INVALID_HANDLE_VALUE) return failure<std::string>();
    // REPARSE_DATA_BUFFER lives in the driver kit's headers: its two link forms, by hand.
    struct Header {
        DWORD tag;
        WORD data_length;
        WORD reserved;
        WORD substitute_offset, substitute_length, print_offset, print_length;
    };
    std::string buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
    DWORD size = 0;
    const bool read = ::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), &size, nullptr);
    const InstallerError error = last_error();
    ::CloseHandle(h);
    if (!read) return std::unexpected(error);
    Header header;
    if (size < sizeof header) return std::unexpected(InstallerError::io_described("malformed link data"));
    std::copy_n(buffer.data(), sizeof header, reinterpret_cast<char*>(&header));
    std::size_t names = sizeof header;
    if (header.tag == IO_REPARSE_TAG_SYMLINK) names += sizeof(ULONG);  // the symbolic link's flags
    else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        ::SetLastError(ERROR_NOT_A_REPARSE_POINT);
        return failure<std::string>();
    }
    // The name as it was written is the print name; the substitute name carries \??\ instead.
    const bool has_print = header.print_length > 0;
    const std::size_t offset = names + (has_print ? header.print_offset : header.substitute_offset);
    const std::size_t length = has_print ? header.print_length : header.substitute_length;
    if (offset + length > size) return std::unexpected(InstallerError::io_described("malformed link data"));
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::copy_n(buffer.data() + offset, target.size() * sizeof(wchar_t), reinterpret_cast<char*>(target.data()));
    return utf8_from_utf16(target);
}

Result<void> create_link(const std::string& target, const fs::path& path) {
    // A link to a directory must say so on Windows; the target is looked at from the link's place.
    const fs::path target_path(utf16_from_utf8(target));
    const fs::path seen_from_link = target_path.is_absolute() ? target_path : path.parent_path() / target_path;
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (file_system::is_directory(seen_from_link)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!::CreateSymbolicLinkW(path.c_str(), target_path.c_str(), flags)) return failure();
    return {};
}

Result<std::vector<std::string>> list_directory(const fs::path& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE search =
        ::FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return failure<std::vector<std::string>>();
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(utf8_from_utf16(name));
    } while (::FindNextFileW(search, &entry));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        ::SetLastError(error);
        return failure<std::vector<std::string>>();
    }
    return names;
}

Result<std::uint64_t> free_space(const fs::path& path) {
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return failure<std::uint64_t>();
    return static_cast<std::uint64_t>(available.QuadPart);
}

Result<FileLock> FileLock::acquire(const fs::path& path, const std::function<void()>& on_wait) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure<FileLock>();
    FileLock lock(stored(h));
    OVERLAPPED whole{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) return lock;
    if (::GetLastError() != ERROR_LOCK_VIOLATION) return failure<FileLock>();
    if (on_wait) on_wait();
    whole = OVERLAPPED{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return failure<FileLock>();
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoHandle)) {}
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}
// Closing the handle releases the lock; the system releases it too when the process dies.
FileLock::~FileLock() { close_quietly(m_handle); }

}  // namespace druvanta::file_system
