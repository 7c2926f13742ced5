#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "druvanta/installer_error.hpp"
#include "file_system.hpp"

namespace druvanta {

// Where one entry lies in a ZIP file: its local header and its compressed data, [begin, end),
// the data alone being [data, end).
struct EntryRange {
    std::uint64_t begin;
    std::uint64_t end;
    std::uint64_t data = 0;
};

// The ranges of the archive's entries in central-directory order, read from its end-of-central-
// directory record (ZIP64 included), its central directory and each local header. A directory
// that cannot be read this way is the archive error "invalid Zip archive: Inconsistent
// central directory". Blocking.
[[nodiscard]] Result<std::vector<EntryRange>> read_entry_ranges(file_system::InputFile& archive);

// Whether two entries share bytes: the data of one entry read as that of another is how a
// small archive unpacks to far more than it holds.
bool ranges_overlap(const std::vector<EntryRange>& ranges);

}  // namespace druvanta
