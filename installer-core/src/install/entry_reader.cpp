#include "entry_reader.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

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

}  // namespace

struct EntryReader::Buffers {
    std::unique_ptr<unsigned char[]> in = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
    std::unique_ptr<unsigned char[]> out = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
    inflate_state state;
};

EntryReader::EntryReader(file_system::InputFile file, std::unique_ptr<Buffers> buffers)
    : m_file(std::move(file)), m_buffers(std::move(buffers)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<EntryReader> EntryReader::open(const std::filesystem::path& archive) {
    auto file = file_system::InputFile::open(archive);
    if (!file) return std::unexpected(archive_io(file.error()));
    return EntryReader(std::move(*file), std::make_unique<Buffers>());
}

Result<void> EntryReader::read(const EntryData& entry, const EntrySink& sink) {
    // An entry without data bytes is empty: only a declared size of 0 is then true.
    if (entry.compressed == 0) return entry.size == 0 ? Result<void>{} : std::unexpected(shorter_than_declared());
    return entry.deflated ? read_deflated(entry, sink) : read_stored(entry, sink);
}

Result<std::size_t> EntryReader::fill(const EntryData& entry, std::uint64_t& consumed) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, entry.compressed - consumed));
    if (want == 0) return 0;
    std::size_t got = 0;
    while (got < want) {
        auto n = m_file.read_at(entry.offset + consumed + got, reinterpret_cast<char*>(m_buffers->in.get()) + got, want - got);
        if (!n) return std::unexpected(archive_io(n.error()));
        // The archive shrank since its directory was read.
        if (*n == 0) return std::unexpected(archive_error_from_code(ZIP_ER_EOF, 0));
        got += *n;
    }
    consumed += got;
    return got;
}

Result<void> EntryReader::read_stored(const EntryData& entry, const EntrySink& sink) {
    if (entry.compressed > entry.size) return std::unexpected(larger_than_declared());
    std::uint32_t crc = 0;
    std::uint64_t consumed = 0;
    for (;;) {
        DRUVANTA_TRY_ASSIGN(const std::size_t n, fill(entry, consumed));
        if (n == 0) break;
        crc = crc32_gzip_refl(crc, m_buffers->in.get(), n);
        DRUVANTA_TRY(sink(std::string_view(reinterpret_cast<const char*>(m_buffers->in.get()), n)));
    }
    if (crc != entry.crc) return std::unexpected(crc_mismatch());
    if (consumed != entry.size) return std::unexpected(shorter_than_declared());
    return {};
}

Result<void> EntryReader::read_deflated(const EntryData& entry, const EntrySink& sink) {
    inflate_state& state = m_buffers->state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;  // the CRC-32 of the output, computed as it is made
    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    bool input_ended = false;
    for (;;) {
        if (state.avail_in == 0 && !input_ended) {
            DRUVANTA_TRY_ASSIGN(const std::size_t n, fill(entry, consumed));
            input_ended = n == 0;
            state.next_in = m_buffers->in.get();
            state.avail_in = static_cast<std::uint32_t>(n);
        }
        const std::uint32_t in_before = state.avail_in;
        state.next_out = m_buffers->out.get();
        state.avail_out = static_cast<std::uint32_t>(kBlockSize);
        if (isal_inflate(&state) < 0) return std::unexpected(corrupt_stream());
        const std::size_t made = kBlockSize - state.avail_out;
        if (made > entry.size - produced) return std::unexpected(larger_than_declared());
        produced += made;
        if (made > 0) DRUVANTA_TRY(sink(std::string_view(reinterpret_cast<const char*>(m_buffers->out.get()), made)));
        if (state.block_state == ISAL_BLOCK_FINISH) break;
        const bool progressed = made > 0 || state.avail_in != in_before;
        // Data that ends before its stream does ends the entry; its CRC-32 then decides.
        if (!progressed && input_ended) break;
        if (!progressed && state.avail_in > 0) return std::unexpected(corrupt_stream());
    }
    if (state.crc != entry.crc) return std::unexpected(crc_mismatch());
    if (produced != entry.size) return std::unexpected(shorter_than_declared());
    return {};
}

}  // namespace druvanta
