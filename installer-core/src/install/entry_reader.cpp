/*
 * Streams an entry's compressed bytes from the archive through an inflate loop into the caller's
 * sink. read() gives checked_inflate its callbacks: fill() supplies input, a small wrapper passes
 * output on as string views, and reader_error() words the faults. The position within an entry
 * lives in read(), while the input buffer and the inflater are kept in the reader and reused for
 * the next entry.
 */
#include "entry_reader.hpp"

#include "checked_inflate.hpp"
#include "zip_errors.hpp"

namespace druvanta {

namespace {

// Large reads: the archive is read in a few hundred system calls per GiB, not in 4 KiB pieces.
constexpr std::size_t kBlockSize = 1024 * 1024;

InstallerError larger_than_declared() { return invalid_archive("Entry larger than its declared size"); }
InstallerError corrupt_stream() { return InstallerError::archive(ArchiveFailure::Io, "corrupt deflate stream"); }
InstallerError crc_mismatch() { return InstallerError::archive(ArchiveFailure::Io, "Invalid checksum"); }
// Fewer bytes than declared: the declared sizes are what the free-space check trusts.
InstallerError shorter_than_declared() { return archive_error_from_code(ZIP_ER_INCONS, 0); }

// The deflate faults leave the switch to share one message.
InstallerError reader_error(InflateFault fault) {
    switch (fault) {
    case InflateFault::LargerThanDeclared: return larger_than_declared();
    case InflateFault::ShorterThanDeclared: return shorter_than_declared();
    case InflateFault::CrcMismatch: return crc_mismatch();
    // The archive shrank since its directory was read.
    case InflateFault::SourceEnded: return archive_error_from_code(ZIP_ER_EOF, 0);
    case InflateFault::Corrupt:
    case InflateFault::BytesAfterStream:
    case InflateFault::StreamUnfinished: break;
    }
    return corrupt_stream();
}

}  // namespace

struct EntryReader::Buffers {
    std::unique_ptr<unsigned char[]> in = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
    Inflater inflater;
};

EntryReader::EntryReader(file_system::InputFile& file, std::unique_ptr<Buffers> buffers)
    : m_file(&file), m_buffers(std::move(buffers)) {}
// Defaulted here, where Buffers is complete. A moved-from reader has no buffers left and must not
// be read from.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

EntryReader EntryReader::open(file_system::InputFile& archive) {
    return EntryReader(archive, std::make_unique<Buffers>());
}

Result<void> EntryReader::read(const EntryData& entry, const EntrySink& sink) {
    std::uint64_t consumed = 0;
    return checked_inflate<InstallerError>(
        m_buffers->inflater, entry, StreamEnd::Lenient,
        [&](std::size_t max) { return fill(entry, consumed, std::min(max, kBlockSize)); },
        [&sink](std::span<const unsigned char> bytes) {
            return sink(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        },
        reader_error);
}

Result<std::span<const unsigned char>> EntryReader::fill(const EntryData& entry, std::uint64_t& consumed,
                                                         std::size_t max) {
    // The minimum is taken in 64 bits, so the cast cannot truncate. With 1,500,000 compressed
    // bytes and max at 1 MiB, successive calls want 1,048,576, then 451,424, then 0, which yields
    // an empty span without touching the file.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(max, entry.compressed - consumed));
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so reading goes on until the block is full.
    while (got < want) {
        auto n = m_file->read_at(entry.offset + consumed + got, reinterpret_cast<char*>(m_buffers->in.get()) + got, want - got);
        if (!n) return std::unexpected(archive_io(n.error()));
        // The archive shrank since its directory was read.
        if (*n == 0) return std::unexpected(archive_error_from_code(ZIP_ER_EOF, 0));
        got += *n;
    }
    // Moved on only once the block is complete, since the loop adds got itself. The span points
    // into the shared buffer, so the next fill overwrites it.
    consumed += got;
    return std::span<const unsigned char>(m_buffers->in.get(), got);
}

}  // namespace druvanta
