/*
 * Measures free space, by the free_space callback if set, and tells whether a write would cut into
 * the reserve.
 */
#include "druvanta/disk_space.hpp"

#include "file_system.hpp"

namespace druvanta {

Result<std::uint64_t> DiskSpace::free_at(const std::filesystem::path& path) const {
    return free_space ? free_space(path) : file_system::free_space(path);
}

std::optional<std::uint64_t> DiskSpace::short_of_room(const std::filesystem::path& path, std::uint64_t bytes) const {
    const auto free = free_at(path);
    // A failed measurement reads as enough room.
    if (!free) return std::nullopt;
    // Testing the reserve first keeps the subtraction from wrapping; 150 free with reserve 100
    // fits 50 bytes, not 51.
    if (*free >= reserve && bytes <= *free - reserve) return std::nullopt;
    return *free;
}

}  // namespace druvanta
