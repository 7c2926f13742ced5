#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zip.h>

#include "druvanta/disk_space.hpp"
#include "druvanta/installer_error.hpp"
#include "entry_ranges.hpp"
#include "entry_reader.hpp"
#include "file_system.hpp"

namespace druvanta {

// What the central directory says of one entry, in the form the extraction uses.
struct EntryInfo {
    std::string name;
    bool is_link = false;
    bool is_directory = false;
    file_system::FileMode mode = file_system::FileMode::Regular;
    EntryData data;
};

struct ArchiveCloser { void operator()(zip_t* archive) const { zip_discard(archive); } };
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Opens the archive file with the ZIP reader, which reads it through file (never by a name) for
// as long as the answer lives; its failure is the Archive error in the reader's form,
// but for an entry whose 32-bit size or offset is saturated (0xFFFFFFFF, the real value being in
// its ZIP64 extra field) without that field, which the reader reports as an entry not found.
[[nodiscard]] Result<Archive> open_archive(file_system::InputFile& file);

// The entry at index, whose data lies in range. Encrypted entries and methods other than stored
// and deflate are the unsupported-archive error. Reads memory only.
[[nodiscard]] Result<EntryInfo> read_entry_info(zip_t* archive, zip_uint64_t index, const EntryRange& range);

struct ArchiveBounds {
    std::vector<EntryRange> ranges;  // where each entry's data lies
    std::uint64_t total = 0;         // the declared sizes, added up
};

// Refuses, before anything is unpacked, an archive whose entries share data (a small file
// that would unpack to far more) or whose declared sizes exceed the destination's free space
// less the reserve. Answers where each entry's data lies. Blocking.
[[nodiscard]] Result<ArchiveBounds> check_archive_bounds(zip_t* archive, file_system::InputFile& file,
                                                         const std::filesystem::path& destination, const DiskSpace& space);

// The failure to unpack total bytes where free bytes are left above the reserve.
InstallerError no_room_to_unpack(std::uint64_t total, std::uint64_t free);

}  // namespace druvanta
