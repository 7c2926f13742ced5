#include "file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "posix_descriptors.hpp"

namespace druvanta::file_system {

namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

Result<void> failure() { return std::unexpected(last_error()); }

void close_quietly(std::intptr_t& handle) {
    if (handle >= 0) ::close(fd_of(handle));
    handle = -1;
}

Result<void> close_reporting(std::intptr_t& handle) {
    const int fd = fd_of(handle);
    handle = -1;
    if (::close(fd) != 0) return failure();
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

using posix::mode_bits;

}  // namespace

namespace posix {

Result<std::vector<std::string>> names_in(int directory_fd) {
    DIR* directory = ::fdopendir(directory_fd);
    if (!directory) {
        const int error = errno;
        ::close(directory_fd);
        return std::unexpected(InstallerError::io_from_errno(error));
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0) return std::unexpected(InstallerError::io_from_errno(error));
    return names;
}

unsigned mode_bits(FileMode mode) { return mode == FileMode::Executable ? 0755 : 0644; }

std::optional<std::string> read_small_regular(int fd, std::size_t limit) {
    struct stat status;
    std::optional<std::string> content;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        content.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || content->size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > limit) {
                content.reset();
                break;
            }
            if (n == 0) break;
            content->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return content;
}

Result<void> remove_tree_at(int directory_fd, const char* name) {
    struct stat status;
    if (::fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return failure();
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(directory_fd, name, 0) != 0 && errno != ENOENT) return failure();
        return {};
    }
    // O_NOFOLLOW: had a link taken the directory's place since, it is not entered.
    const int fd = ::openat(directory_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure();
    // The names are read first: entries removed while a directory is read may hide others.
    DRUVANTA_TRY_ASSIGN(const std::vector<std::string> names, names_in(::dup(fd)));
    Result<void> removed;
    for (const std::string& child : names) {
        removed = remove_tree_at(fd, child.c_str());
        if (!removed) break;
    }
    ::close(fd);
    if (!removed) return removed;
    if (::unlinkat(directory_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return failure();
    return {};
}

}  // namespace posix

InstallerError last_error() { return InstallerError::io_from_errno(errno); }

std::optional<std::string> read_small_regular_file(const fs::path& path, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOFOLLOW: a link is no file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    return posix::read_small_regular(fd, limit);
}

std::string temporary_suffix() { return ".tmp-" + std::to_string(::getpid()); }

Result<OutputFile> OutputFile::create_new(const fs::path& path, FileMode mode) {
    // A link left at the name is removed, never written through; O_EXCL makes sure that what
    // is opened is the file created here, even if something appears at the name meanwhile.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) return std::unexpected(last_error());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_bits(mode));
    if (fd < 0) return std::unexpected(last_error());
    OutputFile file(fd);
    // The mode is exact, whatever the process's umask.
    if (::fchmod(fd, mode_bits(mode)) != 0) return std::unexpected(last_error());
    return file;
}

Result<std::optional<OutputFile>> OutputFile::create_fresh(const fs::path& path, FileMode mode, ModeAtCreation masked) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_bits(mode));
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        return std::unexpected(last_error());
    }
    OutputFile file(fd);
    if (masked == ModeAtCreation::Masked && ::fchmod(fd, mode_bits(mode)) != 0) return std::unexpected(last_error());
    return std::optional<OutputFile>(std::move(file));
}

ModeAtCreation mode_at_creation() {
    // umask() can only be read by setting it, which would race other threads' file creation:
    // the kernel reports it in the process status instead.
    const auto status = read_small_regular_file("/proc/self/status", 64 * 1024);
    if (!status) return ModeAtCreation::Masked;
    const auto at = status->find("\nUmask:");
    if (at == std::string::npos) return ModeAtCreation::Masked;
    std::size_t digits = status->find_first_not_of(" \t", at + 7);
    unsigned mask = 0;
    const char* end = status->data() + status->size();
    if (digits == std::string::npos || std::from_chars(status->data() + digits, end, mask, 8).ec != std::errc()) {
        return ModeAtCreation::Masked;
    }
    return (mask & 0755) == 0 ? ModeAtCreation::Whole : ModeAtCreation::Masked;
}

OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}
OutputFile::~OutputFile() { close_quietly(m_handle); }

Result<void> OutputFile::write(std::string_view bytes) { return write_all(fd_of(m_handle), bytes); }

Result<void> OutputFile::sync() {
    if (::fsync(fd_of(m_handle)) != 0) return failure();
    return {};
}

Result<void> OutputFile::close() { return close_reporting(m_handle); }

Result<InputFile> InputFile::open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    return InputFile(fd);
}

InputFile::InputFile(InputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}
InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}
InputFile::~InputFile() { close_quietly(m_handle); }

Result<std::size_t> InputFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_of(m_handle), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

Result<std::size_t> InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::pread(fd_of(m_handle), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

Result<std::uint64_t> InputFile::size() {
    struct stat status;
    if (::fstat(fd_of(m_handle), &status) != 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(status.st_size);
}

Result<void> InputFile::close() { return close_reporting(m_handle); }

Result<bool> same_file(const OutputFile& written, const InputFile& read) {
    struct stat a, b;
    if (::fstat(fd_of(written.m_handle), &a) != 0 || ::fstat(fd_of(read.m_handle), &b) != 0) {
        return std::unexpected(last_error());
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<void> remove_tree(const fs::path& path) {
    // Removes links as links and needs write permission only on the directories, not on the
    // files themselves. Below path nothing is reached through a link, not even one that takes a
    // directory's place while the tree is removed.
    const fs::path named = path.has_filename() ? path : path.parent_path();
    fs::path parent = named.parent_path();
    if (parent.empty()) parent = ".";
    const int parent_fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) {
        if (errno == ENOENT) return {};
        return failure();
    }
    auto removed = posix::remove_tree_at(parent_fd, named.filename().c_str());
    ::close(parent_fd);
    return removed;
}

Result<void> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure();
    return {};
}

Result<void> set_mode(const fs::path& path, FileMode mode) {
    // chmod would follow a link: the file is opened without following one, then changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return failure();
    const bool changed = ::fchmod(fd, mode_bits(mode)) == 0;
    const int error = errno;
    ::close(fd);
    if (!changed) return std::unexpected(InstallerError::io_from_errno(error));
    return {};
}

Result<void> create_directories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(InstallerError::io(ec));
    return {};
}

Result<void> create_new_directory(const fs::path& path) {
    if (::mkdir(path.c_str(), 0755) != 0) return failure();
    return {};
}

Result<void> rename(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return failure();
    return {};
}

Result<Exchange> exchange(const fs::path& a, const fs::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return Exchange::Done;
    // An old kernel, or a file system that cannot exchange.
    if (errno == ENOSYS || errno == EINVAL) return Exchange::NotAvailable;
    return std::unexpected(last_error());
}

Result<EntryKind> entry_kind(const fs::path& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return EntryKind::Missing;
        return std::unexpected(last_error());
    }
    if (S_ISLNK(status.st_mode)) return EntryKind::Link;
    if (S_ISDIR(status.st_mode)) return EntryKind::Directory;
    if (S_ISREG(status.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

bool is_directory(const fs::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const fs::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

Result<std::string> read_link(const fs::path& path) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::unexpected(InstallerError::io(ec));
    return target.string();
}

Result<void> create_link(const std::string& target, const fs::path& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) return failure();
    return {};
}

Result<std::vector<std::string>> list_directory(const fs::path& path) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) return std::unexpected(InstallerError::io(ec));
    return names;
}

Result<std::uint64_t> free_space(const fs::path& path) {
    std::error_code ec;
    const fs::space_info space = fs::space(path, ec);
    if (ec) return std::unexpected(InstallerError::io(ec));
    return static_cast<std::uint64_t>(space.available);
}

Result<FileLock> FileLock::acquire(const fs::path& path, const std::function<void()>& on_wait) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(last_error());
    FileLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK) return std::unexpected(last_error());
    if (on_wait) on_wait();
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(last_error());
    }
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}
// Closing the last descriptor of the lock file releases the lock.
FileLock::~FileLock() { close_quietly(m_handle); }

}  // namespace druvanta::file_system
