#include "druvanta/markers.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "druvanta/layout.hpp"
#include "file_descriptor.hpp"

namespace druvanta {


Result<void> write_marker(const std::filesystem::path& component_dir, std::string_view marker_name,
                          std::string_view version) {
    const auto marker = component_dir / marker_name;
    auto temporary = marker;
    temporary += ".tmp-" + std::to_string(::getpid());
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return std::unexpected(InstallerError::io_from_errno(errno));
    auto written = write_all(fd.get(), version);
    if (written && ::fsync(fd.get()) != 0) written = std::unexpected(InstallerError::io_from_errno(errno));
    auto closed = fd.close();
    if (written && !closed) written = std::move(closed);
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
