/*
 * Finds where each entry of a ZIP file lies, from its local header to the end of its compressed
 * data, and tells whether such ranges overlap. The end records at the file's tail give the central
 * directory's place, which is checked against the file's size before the directory is read through
 * a window. Each central entry yields a local header offset and a compressed size, and the local
 * header is then read to learn where the data starts. Values that do not fit and signatures that
 * do not match give the same inconsistency error.
 */
#include "entry_ranges.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "archive_tail.hpp"
#include "file_system.hpp"
#include "zip_errors.hpp"
#include "zip_records.hpp"

namespace druvanta {

namespace {

using namespace zip_records;

InstallerError inconsistent() { return invalid_archive("Inconsistent central directory"); }

// Holds what the end records claim; read_entry_ranges must bound it against the file before a
// DirectoryWindow adds to offset.
struct Directory {
    std::uint64_t entries;
    std::uint64_t size;
    std::uint64_t offset;
};

Result<Directory> read_directory_location(file_system::InputFile& file, std::uint64_t file_size) {
    // A comment of up to 0xFFFF bytes may follow the end record, so the record can start this far
    // from the end of the file.
    DRUVANTA_TRY_ASSIGN(const ArchiveTail end_records, read_archive_tail(file, file_size, kEndSize + 0xFFFF));
    const std::string& tail = end_records.bytes;
    const std::size_t tail_size = tail.size();
    if (tail_size < kEndSize) return std::unexpected(inconsistent());
    // The search runs backwards, so the last signature in the file wins. The extra 1 is taken off
    // by the first at--: a tail of exactly kEndSize bytes starts at 1 and tests offset 0.
    std::size_t at = tail_size - kEndSize + 1;
    while (at-- > 0) {
        if (little_endian(tail, at, 4) == kEndSignature) break;
    }
    // When nothing matched, the last at-- wrapped from 0 to the largest value, which is npos.
    if (at == std::string::npos) return std::unexpected(inconsistent());
    Directory directory{little_endian(tail, at + 10, 2), little_endian(tail, at + 12, 4), little_endian(tail, at + 16, 4)};
    // One saturated field is enough to take all three values from the ZIP64 record, which is found
    // through the 20-byte locator just before the end record.
    const bool zip64 = directory.entries == 0xFFFF || directory.size == 0xFFFFFFFF || directory.offset == 0xFFFFFFFF;
    if (!zip64) return directory;
    const std::uint64_t end_position = end_records.at + at;
    if (end_position < 20) return std::unexpected(inconsistent());
    DRUVANTA_TRY_ASSIGN(const std::string locator, read_archive_bytes(file, end_position - 20, 20));
    if (little_endian(locator, 0, 4) != kEnd64LocatorSignature) return std::unexpected(inconsistent());
    DRUVANTA_TRY_ASSIGN(const std::string end64, read_archive_bytes(file, little_endian(locator, 8, 8), 56));
    if (little_endian(end64, 0, 4) != kEnd64Signature) return std::unexpected(inconsistent());
    return Directory{little_endian(end64, 32, 8), little_endian(end64, 40, 8), little_endian(end64, 48, 8)};
}

// The central directory, read a window at a time: its size grows with the number of entries.
class DirectoryWindow {
public:
    DirectoryWindow(file_system::InputFile& file, Directory location) : m_file(file), m_location(location) {}

    // The directory's bytes [at, at + size), or none where the directory ends before.
    Result<std::optional<std::string_view>> view(std::uint64_t at, std::size_t size) {
        // Comparing size with what is left after at avoids a sum that could wrap.
        if (at > m_location.size || size > m_location.size - at) return std::nullopt;
        if (at < m_start || at + size > m_start + m_bytes.size()) {
            // A new window starts at the bytes asked for. In a 3 MiB directory, a header at
            // 1048570 crosses the end of the first window, so the next one begins at 1048570 and
            // reads the last 6 bytes again.
            const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(size, kWindowSize), m_location.size - at));
            DRUVANTA_TRY_ASSIGN(m_bytes, read_archive_bytes(m_file, m_location.offset + at, length));
            m_start = at;
        }
        // The view points into m_bytes and lasts only until a later call refills the window.
        return std::string_view(m_bytes).substr(static_cast<std::size_t>(at - m_start), size);
    }

private:
    static constexpr std::size_t kWindowSize = 1024 * 1024;
    file_system::InputFile& m_file;
    Directory m_location;
    std::string m_bytes;
    std::uint64_t m_start = 0;
};

// The whole central entry at `at` (moved past it), or the inconsistency error.
Result<std::string_view> next_central_entry(DirectoryWindow& window, std::uint64_t& at) {
    DRUVANTA_TRY_ASSIGN(const auto fixed, window.view(at, kCentralSize));
    if (!fixed || little_endian(*fixed, 0, 4) != kCentralSignature) return std::unexpected(inconsistent());
    const CentralHeader header = central_header(*fixed);
    const std::size_t size = kCentralSize + header.name_length + header.extra_length + header.comment_length;
    // This call may refill the window, so fixed must not be used after it.
    DRUVANTA_TRY_ASSIGN(const auto entry, window.view(at, size));
    if (!entry) return std::unexpected(inconsistent());
    at += size;
    return *entry;
}

// The compressed size and the local header offset of a whole central entry, taking their
// ZIP64 values from the extra field where the 32-bit ones are saturated.
Result<EntryRange> central_entry(std::string_view directory) {
    const CentralHeader header = central_header(directory);
    std::uint64_t compressed = header.compressed;
    std::uint64_t offset = header.offset;
    const std::string_view extra = directory.substr(kCentralSize + header.name_length, header.extra_length);
    const ExtraWalk walk = walk_extra_fields(extra, [&](std::uint16_t id, std::string_view value) {
        if (id != 0x0001) return true;
        const auto take = [&value](std::uint64_t& into) -> bool {
            if (value.size() < 8) return false;
            into = little_endian(value, 0, 8);
            value.remove_prefix(8);
            return true;
        };
        std::uint64_t ignored = 0;
        // The field holds only the saturated values, in this order. With size and offset saturated
        // and compressed 500, the first 8 bytes are passed over, the next 8 become offset, and
        // compressed stays 500. Too few bytes stop the walk.
        return !((header.size == kSaturated32 && !take(ignored)) || (compressed == kSaturated32 && !take(compressed)) ||
                 (offset == kSaturated32 && !take(offset)));
    });
    // Bytes too few for another field's header are left alone, as the ZIP reader leaves them.
    if (walk == ExtraWalk::Overrun || walk == ExtraWalk::Stopped) return std::unexpected(inconsistent());
    return EntryRange{offset, compressed};  // end is the compressed size until the local header is read
}

}  // namespace

Result<std::vector<EntryRange>> read_entry_ranges(file_system::InputFile& file) {
    const auto size = file.size();
    if (!size) return std::unexpected(archive_io(size.error()));
    const std::uint64_t file_size = *size;
    DRUVANTA_TRY_ASSIGN(const Directory location, read_directory_location(file, file_size));
    if (location.size > kDirectoryLimit || location.offset > file_size || location.size > file_size - location.offset) {
        return std::unexpected(inconsistent());
    }
    DirectoryWindow window(file, location);
    std::vector<EntryRange> ranges;
    // The claimed count is capped by how many headers the directory has room for, so a huge count
    // alone cannot cause a huge allocation.
    ranges.reserve(static_cast<std::size_t>(std::min(location.entries, location.size / kCentralSize)));
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < location.entries; ++i) {
        DRUVANTA_TRY_ASSIGN(const std::string_view entry, next_central_entry(window, at));
        DRUVANTA_TRY_ASSIGN(EntryRange range, central_entry(entry));
        if (range.begin > file_size || file_size - range.begin < kLocalSize) return std::unexpected(inconsistent());
        DRUVANTA_TRY_ASSIGN(const std::string local, read_archive_bytes(file, range.begin, kLocalSize));
        if (little_endian(local, 0, 4) != kLocalSignature) return std::unexpected(inconsistent());
        // The data's start depends on the local header's own name and extra lengths, which may
        // differ from the central entry's; the compressed size stays the central one.
        const LocalHeader fields = local_header(reinterpret_cast<const unsigned char*>(local.data()));
        const std::uint64_t header = kLocalSize + fields.name_length + fields.extra_length;
        const std::uint64_t compressed = range.end;
        // Testing compressed alone first keeps the sum after it from wrapping when a ZIP64 size is
        // near the 64-bit limit.
        if (compressed > file_size || header + compressed > file_size - range.begin) return std::unexpected(inconsistent());
        // With begin 100, header 35 and compressed 50, data is 135 and end is 185, one past the
        // last byte.
        range.data = range.begin + header;
        range.end = range.data + compressed;
        ranges.push_back(range);
    }
    return ranges;
}

bool ranges_overlap(const std::vector<EntryRange>& in_directory_order) {
    // Archives are almost always written in directory order: then no copy is needed.
    const auto by_begin = [](const EntryRange& a, const EntryRange& b) { return a.begin < b.begin; };
    // Once sorted by begin, comparing neighbours is enough: a range that reaches into a later one
    // also reaches into the next. Ranges that only touch, such as 0 to 50 and 50 to 80, do not
    // overlap.
    if (std::is_sorted(in_directory_order.begin(), in_directory_order.end(), by_begin)) {
        for (std::size_t i = 1; i < in_directory_order.size(); ++i) {
            if (in_directory_order[i].begin < in_directory_order[i - 1].end) return true;
        }
        return false;
    }
    // Sorting a copy keeps the caller's directory order. Ranges 100 to 150 and 0 to 120 change
    // places, and 100 < 120 then shows the overlap.
    std::vector<EntryRange> ranges = in_directory_order;
    std::sort(ranges.begin(), ranges.end(), [](const EntryRange& a, const EntryRange& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].begin < ranges[i - 1].end) return true;
    }
    return false;
}

}  // namespace druvanta
