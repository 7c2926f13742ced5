#include "druvanta/markers.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "druvanta/layout.hpp"

namespace druvanta {

namespace {

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { if (m_fd >= 0) ::close(m_fd); }
    int get() const { return m_fd; }
    int release() { int fd = m_fd; m_fd = -1; return fd; }
private:
    int m_fd;
};

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(InstallerError::io_from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Result<void> write_marker(const std::filesystem::path& component_dir, std::string_view marker_name,
                          std::string_view version) {
    const auto marker = component_dir / marker_name;
    auto temporary = marker;
    temporary += ".tmp-" + std::to_string(::getpid());
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0) return std::unexpected(InstallerError::io_from_errno(errno));
    auto written = write_all(fd.get(), version);
    if (written && ::fsync(fd.get()) != 0) written = std::unexpected(InstallerError::io_from_errno(errno));
    const int close_result = ::close(fd.release());
    if (written && close_result != 0) written = std::unexpected(InstallerError::io_from_errno(errno));
    if (written && std::rename(temporary.c_str(), marker.c_str()) != 0) {
        written = std::unexpected(InstallerError::io_from_errno(errno));
    }
    if (!written) ::unlink(temporary.c_str());
    return written;
}

Result<void> activate_version(const std::filesystem::path& component_dir, std::string_view version) {
    const auto current = active_version(component_dir);
    if (current && *current != version) DRUVANTA_TRY(write_marker(component_dir, "previous", *current));
    return write_marker(component_dir, "active", version);
}

}  // namespace druvanta
