#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// The free space downloads and unpacks leave on the install root's file system, so that a
// large or endless artifact never fills the disk that other programs need.
inline constexpr std::uint64_t kFreeSpaceReserve = 256ull * 1024 * 1024;

// Answers the bytes an unprivileged user may still write on the file system of a path. May be
// called from several threads at once.
using FreeSpaceProbe = std::function<Result<std::uint64_t>(const std::filesystem::path& path)>;

// How the store measures and keeps free space. The default is the system's measure and
// kFreeSpaceReserve; tests set a probe or a reserve of their own.
struct DiskSpace {
    std::uint64_t reserve = kFreeSpaceReserve;
    FreeSpaceProbe free_space;  // empty: the system's

    // The free space at path by the probe (or the system).
    [[nodiscard]] Result<std::uint64_t> free_at(const std::filesystem::path& path) const;

    // When writing bytes more at path would leave less than the reserve free: the free space
    // measured, for the failure's text. None when they fit, and when the measure failed (the
    // write itself then reports what the system says).
    [[nodiscard]] std::optional<std::uint64_t> short_of_room(const std::filesystem::path& path,
                                                             std::uint64_t bytes) const;
};

}  // namespace druvanta
