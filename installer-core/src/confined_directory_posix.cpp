#include "confined_directory.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include "posix_descriptors.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;
using file_system::FileMode;
using file_system::OutputFile;

namespace {

template <typename T = void> Result<T> failure() { return std::unexpected(file_system::last_error()); }

// Opens the directory relative below directory_fd without passing through a link or leaving it.
int open_beneath(int directory_fd, const fs::path& relative, int flags = O_PATH) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, directory_fd, relative.c_str(), &how, sizeof how));
}

// The same for a kernel without openat2: one component at a time, none of them a link.
int open_walking(int directory_fd, const fs::path& relative) {
    int current = ::dup(directory_fd);
    for (const fs::path& component : relative) {
        if (current < 0) return -1;
        if (component == ".." || component == "." || component.empty()) {
            ::close(current);
            errno = EXDEV;  // what the kernel says of a path that would leave the directory
            return -1;
        }
        // O_NOFOLLOW with O_DIRECTORY fails on a link as on anything not a directory; a link is
        // then named as the kernel's own resolution names it.
        const int next = ::openat(current, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        struct stat status;
        if (next < 0 && error == ENOTDIR && ::fstatat(current, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            error = ELOOP;
        }
        ::close(current);
        errno = error;
        current = next;
    }
    return current;
}

void close_quietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct ConfinedDirectory::Native {
    int root = -1;
    bool kernel_resolves = true;  // until the kernel says it has no openat2
    // The directory of the last step, kept open: an archive's entries mostly share theirs. A
    // rename or removal of a directory forgets it, since the name may then lead elsewhere.
    fs::path cached_parent;
    int cached = -1;

    ~Native() {
        close_quietly(root);
        close_quietly(cached);
    }

    // Opens the directory at relative (root itself when empty), readable when readable says so;
    // the caller owns the descriptor.
    Result<int> open_below(const fs::path& relative, bool readable) {
        int fd = -1;
        if (relative.empty()) {
            fd = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
            if (kernel_resolves) {
                fd = open_beneath(root, relative, readable ? O_RDONLY : O_PATH);
                if (fd < 0 && errno == ENOSYS) kernel_resolves = false;
            }
            if (!kernel_resolves) fd = open_walking(root, relative);
        }
        if (fd < 0) {
            // errno stays for the caller, which may take a missing parent for a missing entry.
            const int error = errno;
            auto failed = std::unexpected(InstallerError::io_from_errno(error));
            errno = error;
            return failed;
        }
        return fd;
    }

    // The open directory that holds relative's last component, valid until the next call.
    Result<int> parent_of(const fs::path& relative) {
        const fs::path parent = relative.parent_path();
        if (parent.empty()) return root;
        if (cached >= 0 && parent == cached_parent) return cached;
        close_quietly(cached);
        DRUVANTA_TRY_ASSIGN(const int fd, open_below(parent, false));
        cached = fd;
        cached_parent = parent;
        return fd;
    }

    void forget_parent() {
        close_quietly(cached);
        cached_parent.clear();
    }
};

ConfinedDirectory::ConfinedDirectory(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
ConfinedDirectory::ConfinedDirectory(ConfinedDirectory&&) noexcept = default;
ConfinedDirectory& ConfinedDirectory::operator=(ConfinedDirectory&&) noexcept = default;
ConfinedDirectory::~ConfinedDirectory() = default;

Result<ConfinedDirectory> ConfinedDirectory::open(const fs::path& directory, Resolution resolution) {
    auto native = std::make_unique<Native>();
    native->kernel_resolves = resolution == Resolution::Kernel;
    native->root = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (native->root < 0) return failure<ConfinedDirectory>();
    return ConfinedDirectory(std::move(native));
}

Result<EntryKind> ConfinedDirectory::entry_kind(const fs::path& relative) {
    if (relative.empty()) return EntryKind::Directory;
    auto parent = m_native->parent_of(relative);
    if (!parent) {
        if (errno == ENOENT) return EntryKind::Missing;
        return std::unexpected(std::move(parent.error()));
    }
    struct stat status;
    if (::fstatat(*parent, relative.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return EntryKind::Missing;
        return failure<EntryKind>();
    }
    if (S_ISLNK(status.st_mode)) return EntryKind::Link;
    if (S_ISDIR(status.st_mode)) return EntryKind::Directory;
    if (S_ISREG(status.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

Result<void> ConfinedDirectory::create_new_directory(const fs::path& relative) {
    DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
    if (::mkdirat(parent, relative.filename().c_str(), 0755) != 0) return failure();
    return {};
}

Result<std::optional<OutputFile>> ConfinedDirectory::create_fresh(const fs::path& relative, FileMode mode,
                                                                  file_system::ModeAtCreation masked) {
    DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
    const unsigned bits = file_system::posix::mode_bits(mode);
    const int fd = ::openat(parent, relative.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, bits);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        return failure<std::optional<OutputFile>>();
    }
    OutputFile file(fd);
    if (masked == file_system::ModeAtCreation::Masked && ::fchmod(fd, bits) != 0) {
        return failure<std::optional<OutputFile>>();
    }
    return std::optional<OutputFile>(std::move(file));
}

Result<OutputFile> ConfinedDirectory::create_new(const fs::path& relative, FileMode mode) {
    DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
    // A file or link at the name goes; a directory stays, and the creation below says so.
    if (::unlinkat(parent, relative.filename().c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
        return failure<OutputFile>();
    }
    DRUVANTA_TRY_ASSIGN(auto created, create_fresh(relative, mode, file_system::ModeAtCreation::Masked));
    if (!created) {
        errno = EEXIST;  // something appeared at the name meanwhile
        return failure<OutputFile>();
    }
    return std::move(*created);
}

Result<void> ConfinedDirectory::set_mode(const fs::path& relative, FileMode mode) {
    DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
    const int fd = ::openat(parent, relative.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return failure();
    const bool changed = ::fchmod(fd, file_system::posix::mode_bits(mode)) == 0;
    const int error = errno;
    ::close(fd);
    if (!changed) return std::unexpected(InstallerError::io_from_errno(error));
    return {};
}

Result<void> ConfinedDirectory::create_link(const std::string& target, const fs::path& relative) {
    DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
    if (::symlinkat(target.c_str(), parent, relative.filename().c_str()) != 0) return failure();
    return {};
}

Result<std::string> ConfinedDirectory::read_link(const fs::path& relative) {
    DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(parent, relative.filename().c_str(), target.data(), target.size());
        if (n < 0) return failure<std::string>();
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::optional<std::string> ConfinedDirectory::read_small_regular_file(const fs::path& relative, std::size_t limit) {
    const auto parent = m_native->parent_of(relative);
    if (!parent) return std::nullopt;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOFOLLOW: a link is no file.
    const int fd = ::openat(*parent, relative.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    return file_system::posix::read_small_regular(fd, limit);
}

Result<void> ConfinedDirectory::remove_file(const fs::path& relative) {
    const auto found = m_native->parent_of(relative);
    if (!found) {
        if (errno == ENOENT) return {};
        return std::unexpected(found.error());
    }
    const int parent = *found;
    // A directory at the name is left alone, as unlink leaves it.
    if (::unlinkat(parent, relative.filename().c_str(), 0) != 0 && errno != ENOENT) return failure();
    return {};
}

Result<void> ConfinedDirectory::remove_tree(const fs::path& relative) {
    if (relative.empty()) {
        errno = EINVAL;  // the directory itself is not below itself
        return failure();
    }
    const auto found = m_native->parent_of(relative);
    if (!found) {
        if (errno == ENOENT) return {};
        return std::unexpected(found.error());
    }
    auto removed = file_system::posix::remove_tree_at(*found, relative.filename().c_str());
    // The directory kept open may have been among what went.
    m_native->forget_parent();
    return removed;
}

namespace {

// A descriptor this file opened for one step, closed when the step ends.
struct OwnedDescriptor {
    int fd;
    ~OwnedDescriptor() { close_quietly(fd); }
};

}  // namespace

Result<ConfinedDirectory> ConfinedDirectory::open_directory(const fs::path& relative) {
    auto native = std::make_unique<Native>();
    native->kernel_resolves = m_native->kernel_resolves;
    DRUVANTA_TRY_ASSIGN(native->root, m_native->open_below(relative, false));
    return ConfinedDirectory(std::move(native));
}

Result<std::vector<std::string>> ConfinedDirectory::list_directory(const fs::path& relative) {
    DRUVANTA_TRY_ASSIGN(const int fd, m_native->open_below(relative, true));
    return file_system::posix::names_in(fd);
}

Result<void> ConfinedDirectory::remove_empty_directory(const fs::path& relative) {
    const auto found = m_native->parent_of(relative);
    if (!found) {
        if (errno == ENOENT) return {};
        return std::unexpected(found.error());
    }
    const bool removed = ::unlinkat(*found, relative.filename().c_str(), AT_REMOVEDIR) == 0;
    const int error = errno;
    // The directory kept open may have been the one that went.
    m_native->forget_parent();
    if (!removed && error != ENOENT && error != ENOTEMPTY && error != EEXIST) {
        return std::unexpected(InstallerError::io_from_errno(error));
    }
    return {};
}

Result<void> ConfinedDirectory::rename(const fs::path& from, const fs::path& to) {
    DRUVANTA_TRY_ASSIGN(const int from_fd, m_native->open_below(from.parent_path(), false));
    const OwnedDescriptor from_parent{from_fd};
    DRUVANTA_TRY_ASSIGN(const int to_fd, m_native->open_below(to.parent_path(), false));
    const OwnedDescriptor to_parent{to_fd};
    m_native->forget_parent();
    if (::renameat(from_parent.fd, from.filename().c_str(), to_parent.fd, to.filename().c_str()) != 0) return failure();
    return {};
}

Result<file_system::Exchange> ConfinedDirectory::exchange(const fs::path& a, const fs::path& b) {
    DRUVANTA_TRY_ASSIGN(const int a_fd, m_native->open_below(a.parent_path(), false));
    const OwnedDescriptor a_parent{a_fd};
    DRUVANTA_TRY_ASSIGN(const int b_fd, m_native->open_below(b.parent_path(), false));
    const OwnedDescriptor b_parent{b_fd};
    m_native->forget_parent();
    if (::renameat2(a_parent.fd, a.filename().c_str(), b_parent.fd, b.filename().c_str(), RENAME_EXCHANGE) == 0) {
        return file_system::Exchange::Done;
    }
    // An old kernel, or a file system that cannot exchange.
    if (errno == ENOSYS || errno == EINVAL) return file_system::Exchange::NotAvailable;
    return failure<file_system::Exchange>();
}

Result<file_system::InputFile> ConfinedDirectory::open_input(const fs::path& relative) {
    DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
    const int fd = ::openat(parent, relative.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return failure<file_system::InputFile>();
    return file_system::InputFile(fd);
}

Result<EntryIdentity> ConfinedDirectory::identity(const fs::path& relative) {
    struct stat status;
    if (relative.empty()) {
        if (::fstat(m_native->root, &status) != 0) return failure<EntryIdentity>();
    } else {
        DRUVANTA_TRY_ASSIGN(const int parent, m_native->parent_of(relative));
        if (::fstatat(parent, relative.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return failure<EntryIdentity>();
    }
    return EntryIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace druvanta
