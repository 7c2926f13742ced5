/*
 * Checks the central directory, as it streams in, against the ledger of entries already unpacked,
 * and gathers the mode and link changes it asks for. One DirectoryReader goes through the central
 * entries, then through the end records, whose sizes and offsets must match the bytes it counted
 * itself. Only after the last byte are the two ledgers compared, and the changes are passed on
 * only if they agree. A separate check on the stored file makes sure that its tail holds a single
 * end record.
 */
#include "streamed_directory.hpp"

#include <optional>
#include <string>

#include "druvanta/text.hpp"
#include "archive_tail.hpp"
#include "entry_path.hpp"
#include "file_system.hpp"
#include "zip_records.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

using namespace zip_records;

constexpr std::size_t kTailSize = 128 * 1024;
// The names of the entries to change are kept until the end; beyond this the ZIP reader judges.
constexpr std::size_t kChangedNamesLimit = 1024 * 1024;

// Extra fields the ZIP reader takes nothing from: extended timestamps, Unix owners (both forms),
// NTFS times and PKWARE's Unix field, tiling the whole extra block.
bool has_plain_extra_fields(const std::string& extra) {
    const auto plain = [](std::uint16_t id, std::string_view) {
        return id == 0x5455 || id == 0x7875 || id == 0x5855 || id == 0x000a || id == 0x000d;
    };
    return walk_extra_fields(extra, plain) == ExtraWalk::Tiled;
}

// Reads the directory's records one after the other, counting its bytes.
class DirectoryReader {
public:
    // A reader serves one directory: its byte count and its ledger start fresh here and are never
    // reset.
    DirectoryReader(ArchiveBytes& bytes, std::uint64_t directory_at, EntryLedger& unpacked)
        : m_bytes(bytes), m_directory_at(directory_at), m_unpacked(unpacked) {}

    StreamedEnd read() {
        std::uint64_t signature = kCentralSignature;
        while (signature == kCentralSignature) {
            if (const auto early = entry()) return {*early, false, {}};
            // Taken before the next signature is read, so that the size covers the entries alone.
            // One entry with a 5-byte name and no extra field gives 4 + 42 + 5 = 51; the signature
            // after it raises m_read to 55, but the directory size stays 51.
            m_directory_size = m_read;
            if (m_read > kDirectoryLimit || !next_signature(signature)) return {};
        }
        StreamedEnd streamed;
        // Any other signature leaves the verdict at its default, Unchecked.
        if (signature == kEnd64Signature) streamed = {end64(), true, {}};
        else if (signature == kEndSignature) streamed = {end(false), false, {}};
        if (streamed.verdict == DirectoryVerdict::Agrees) streamed.changes = std::move(m_changes);
        return streamed;
    }

private:
    bool read(unsigned char* into, std::size_t size) {
        if (!m_bytes.read_exactly(into, size)) return false;
        m_read += size;
        return true;
    }
    bool read(std::string& into, std::size_t size) {
        into.resize(size);
        return read(reinterpret_cast<unsigned char*>(into.data()), size);
    }
    bool next_signature(std::uint64_t& signature) {
        unsigned char bytes[4];
        if (!read(bytes, 4)) return false;
        signature = little_endian(bytes, 4);
        return true;
    }

    // One central entry, its signature read: a verdict when it ends the reading early.
    std::optional<DirectoryVerdict> entry() {
        unsigned char header[kCentralSize];
        // The signature is already consumed, so the rest goes in at offset 4, which keeps every
        // field at its offset in a whole record.
        if (!read(header + 4, kCentralSize - 4)) return DirectoryVerdict::Unchecked;
        const CentralHeader fields = central_header(header);
        if ((fields.flags & kFlagsNotPlain) || (fields.method != 0 && fields.method != 8) ||
            fields.comment_length != 0 || fields.disk != 0 || fields.compressed == kSaturated32 ||
            fields.size == kSaturated32 || fields.offset == kSaturated32) {
            return DirectoryVerdict::Unchecked;
        }
        std::string name;
        std::string extra;
        if (!read(name, fields.name_length) || !read(extra, fields.extra_length)) return DirectoryVerdict::Unchecked;
        if (!is_valid_utf8(name) || !has_plain_extra_fields(extra)) return DirectoryVerdict::Unchecked;
        // The same values, in the same order, as StreamedEntries records from each local header,
        // so that the two ledgers can be compared at the end. Directories are added too, before
        // they are passed over below.
        m_listed.add(name, fields.method == 8, fields.crc, fields.compressed, fields.size, fields.offset);
        if (m_listed.entries() > m_unpacked.entries()) return DirectoryVerdict::Disagrees;
        // A Unix host keeps the file mode in the upper 16 bits: attributes of 0x81ED0000 give
        // 0x81ED, octal 100755, a regular file its owner may execute. For another host the mode is
        // 0, so the entry asks for no change.
        const std::uint32_t unix_mode = fields.host == kHostUnix ? fields.attributes >> 16 : 0;
        if (is_directory_name(name)) return std::nullopt;
        const bool link = (unix_mode & kTypeMask) == kTypeLink;
        if (link || (unix_mode & kOwnerExecute)) {
            // Counted before the name is moved away. A link is recorded as a link even when its
            // mode has the execute bit.
            m_changed_names += name.size();
            if (m_changed_names > kChangedNamesLimit) return DirectoryVerdict::Unchecked;
            m_changes.push_back({std::move(name), link});
        }
        return std::nullopt;
    }

    // The ZIP64 end record (its signature read), its locator and the end record, each right after the other.
    DirectoryVerdict end64() {
        const std::uint64_t entries = m_listed.entries();
        // The ZIP64 record starts right behind the last entry: a directory at 1000 with 51 bytes
        // puts it at 1051, and the locator must name that offset.
        const std::uint64_t record_at = m_directory_at + m_directory_size;
        unsigned char record[kEnd64Size];
        unsigned char locator[kEnd64LocatorSize];
        if (!read(record + 4, kEnd64Size - 4) || !read(locator, kEnd64LocatorSize)) return DirectoryVerdict::Unchecked;
        // The record's own size field leaves out its first 12 bytes, the signature and that field.
        // The 8 bytes at offset 16 are two disk numbers, tested as one.
        const bool plain = little_endian(record + 4, 8) == kEnd64Size - 12 && little_endian(record + 16, 8) == 0 &&
                           little_endian(record + 24, 8) == entries && little_endian(record + 32, 8) == entries &&
                           little_endian(record + 40, 8) == m_directory_size &&
                           little_endian(record + 48, 8) == m_directory_at &&
                           little_endian(locator, 4) == kEnd64LocatorSignature && little_endian(locator + 4, 4) == 0 &&
                           little_endian(locator + 8, 8) == record_at && little_endian(locator + 16, 4) == 1;
        std::uint64_t signature = 0;
        if (!plain || !next_signature(signature) || signature != kEndSignature) return DirectoryVerdict::Unchecked;
        return end(true);
    }

    // The end record, its signature read; nothing may follow it. Behind a ZIP64 record its
    // fields may say "see there" instead.
    DirectoryVerdict end(bool zip64) {
        unsigned char record[kEndSize];
        if (!read(record + 4, kEndSize - 4)) return DirectoryVerdict::Unchecked;
        const std::uint64_t entries = m_listed.entries();
        // With 70,000 entries the 16-bit count can only hold 0xFFFF, which passes behind a ZIP64
        // record; without one it differs from the real count and the directory is Unchecked.
        const auto is = [zip64](std::uint64_t field, std::uint64_t saturated, std::uint64_t value) {
            return field == value || (zip64 && field == saturated);
        };
        const bool plain = little_endian(record + 4, 4) == 0 && is(little_endian(record + 8, 2), 0xFFFF, entries) &&
                           is(little_endian(record + 10, 2), 0xFFFF, entries) &&
                           is(little_endian(record + 12, 4), 0xFFFFFFFF, m_directory_size) &&
                           is(little_endian(record + 16, 4), 0xFFFFFFFF, m_directory_at) &&
                           little_endian(record + 20, 2) == 0;
        if (!plain || !m_bytes.at_end()) return DirectoryVerdict::Unchecked;
        const auto listed = m_listed.finish();
        const auto unpacked = m_unpacked.finish();
        // The counts are compared as well, since a directory listing fewer entries than were
        // unpacked gets past the check in entry(). A ledger that gives no result counts as
        // disagreement.
        const bool agree = listed && unpacked && *listed == *unpacked && entries == m_unpacked.entries();
        return agree ? DirectoryVerdict::Agrees : DirectoryVerdict::Disagrees;
    }

    ArchiveBytes& m_bytes;
    const std::uint64_t m_directory_at;
    EntryLedger& m_unpacked;
    EntryLedger m_listed;
    std::vector<DeferredChange> m_changes;
    std::size_t m_changed_names = 0;
    std::uint64_t m_read = 4;  // the first entry's signature
    std::uint64_t m_directory_size = 0;
};

}  // namespace

StreamedEnd read_streamed_directory(ArchiveBytes& bytes, std::uint64_t directory_at, EntryLedger& unpacked) {
    return DirectoryReader(bytes, directory_at, unpacked).read();
}

bool end_record_is_unambiguous(file_system::InputFile& archive, bool zip64) {
    const auto size = archive.size();
    // Leaves room for an end record and a locator before it; a smaller archive would make the
    // subtraction for locator_at wrap round.
    if (!size || *size < kEndSize + kEnd64LocatorSize) return false;
    const auto end_records = read_archive_tail(archive, *size, kTailSize);
    if (!end_records) return false;
    const std::string& tail = end_records->bytes;
    // The reader takes the first record it can read among the last bytes; the one at the end must be the only one.
    for (std::size_t at = 0; at + kEndSize < tail.size(); ++at) {
        // The loop stops short of the final record's own place: in a tail of 100 bytes with a
        // 22-byte record it tests offsets 0 to 77, not 78.
        if (little_endian(tail, at, 4) == kEndSignature) return false;
    }
    const std::size_t locator_at = tail.size() - kEndSize - kEnd64LocatorSize;
    // Works both ways: a ZIP64 archive must have the locator there, and any other must not, even
    // by chance.
    return (little_endian(tail, locator_at, 4) == kEnd64LocatorSignature) == zip64;
}

}  // namespace druvanta
