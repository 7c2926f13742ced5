#pragma once

#include <cstddef>
#include <cstdint>

#include "file_system.hpp"

namespace druvanta {

// Where an entry's data lies and what the archive says of it.
struct EntryData {
    std::uint64_t offset = 0;      // the first byte of the compressed data (in the archive, or in a batch)
    std::uint64_t compressed = 0;  // the number of compressed bytes
    std::uint64_t size = 0;        // the declared uncompressed size
    std::uint32_t crc = 0;         // the recorded CRC-32 of the uncompressed bytes
    bool deflated = false;         // deflate; otherwise stored
};

// The data of one file entry, to be written into the file already created for it.
struct FileJob {
    std::size_t index = 0;  // the entry's place in the archive
    EntryData data;
    file_system::OutputFile out;
};

}  // namespace druvanta
