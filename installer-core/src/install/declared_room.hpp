#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "druvanta/disk_space.hpp"

namespace druvanta {

// The room an archive's entries may take while it streams in, before its central directory
// (which comes last) is known: the sizes the local headers declare, added up in archive order,
// against the free space found when the first entry began, less the reserve. Asked before an
// entry's first byte is written, so that no entry is begun whose declared size, after those of
// the entries before it, would cut into the reserve. A measure that fails admits: the writes
// then report what the system says, as the per-block measure does. One thread.
class DeclaredRoom {
public:
    DeclaredRoom(std::filesystem::path root, DiskSpace space) : m_root(std::move(root)), m_space(std::move(space)) {}

    // Whether an entry that declares size bytes fits after the entries admitted before it.
    [[nodiscard]] bool admit(std::uint64_t size);

private:
    std::filesystem::path m_root;
    DiskSpace m_space;
    std::optional<std::uint64_t> m_room;  // measured at the first entry
    std::uint64_t m_declared = 0;         // by the entries admitted so far
};

}  // namespace druvanta
