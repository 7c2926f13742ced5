#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "druvanta/installer_error.hpp"
#include "file_system.hpp"

namespace druvanta {

// Exactly size bytes of the archive at offset. A file that ends before is the archive error
// "invalid Zip archive: Inconsistent central directory"; a failed read, the read's error in
// the archive's form. Blocking.
[[nodiscard]] Result<std::string> read_archive_bytes(file_system::InputFile& file, std::uint64_t offset,
                                                     std::size_t size);

// The last bytes of an archive file of file_size bytes, at most max of them: where the end
// records are looked for. Errors as read_archive_bytes. Blocking.
struct ArchiveTail {
    std::string bytes;
    std::uint64_t at = 0;  // the offset of the first of them in the file
};
[[nodiscard]] Result<ArchiveTail> read_archive_tail(file_system::InputFile& file, std::uint64_t file_size,
                                                    std::size_t max);

}  // namespace druvanta
