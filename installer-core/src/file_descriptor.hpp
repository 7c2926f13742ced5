#pragma once

#include <cerrno>
#include <string_view>
#include <unistd.h>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Owns a POSIX file descriptor and closes it once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) { reset(); m_fd = other.release(); }
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { const int fd = m_fd; m_fd = -1; return fd; }
    void reset() { if (m_fd >= 0) ::close(m_fd); m_fd = -1; }
    // Closes now and reports a failure to close as the I/O error.
    [[nodiscard]] Result<void> close() {
        if (::close(release()) != 0) return std::unexpected(InstallerError::io_from_errno(errno));
        return {};
    }

private:
    int m_fd;
};

// Writes all bytes, retrying short writes. Answers 0, or the errno of the failed write.
[[nodiscard]] inline int write_all_or_errno(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Writes all bytes, retrying short writes. Fails with the I/O error.
[[nodiscard]] inline Result<void> write_all(int fd, std::string_view bytes) {
    if (const int error = write_all_or_errno(fd, bytes)) return std::unexpected(InstallerError::io_from_errno(error));
    return {};
}

}  // namespace druvanta
