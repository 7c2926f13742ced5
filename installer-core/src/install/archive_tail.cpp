/*
 * Fills exact byte ranges of an archive file by repeating positioned reads, and uses that to fetch
 * the file's last bytes.
 */
#include "archive_tail.hpp"

#include <algorithm>

#include "zip_errors.hpp"

namespace druvanta {

Result<std::string> read_archive_bytes(file_system::InputFile& file, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        auto n = file.read_at(offset + got, bytes.data() + got, size - got);
        if (!n) return std::unexpected(archive_io(n.error()));
        // A read of zero bytes means the range runs past the end of the file; without this exit
        // the loop would never finish.
        if (*n == 0) return std::unexpected(invalid_archive("Inconsistent central directory"));
        got += *n;
    }
    return bytes;
}

Result<ArchiveTail> read_archive_tail(file_system::InputFile& file, std::uint64_t file_size, std::size_t max) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, max));
    ArchiveTail tail;
    tail.at = file_size - size;
    DRUVANTA_TRY_ASSIGN(tail.bytes, read_archive_bytes(file, tail.at, size));
    return tail;
}

}  // namespace druvanta
