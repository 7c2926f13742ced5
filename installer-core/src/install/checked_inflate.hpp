#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "druvanta/installer_error.hpp"
#include "file_job.hpp"

namespace druvanta {

// What an entry's data may hold around its deflate stream.
enum class StreamEnd {
    // As the ZIP reader takes it: bytes after the end of the stream are ignored, and data that
    // ends before its stream does counts as ended, so that its CRC-32 and its size decide.
    Lenient,
    // The data is the stream exactly: bytes after its end, or data that ends before it, fail.
    Exact,
};

// Why an entry's data failed its checks.
enum class InflateFault {
    LargerThanDeclared,   // more bytes than the declared size
    ShorterThanDeclared,  // fewer bytes than the declared size (stored data of another size, with Exact)
    Corrupt,              // a broken deflate stream
    CrcMismatch,          // the CRC-32 of the bytes differs from the recorded one
    BytesAfterStream,     // Exact only: data after the end of the deflate stream
    StreamUnfinished,     // Exact only: the data ends before its deflate stream does
    SourceEnded,          // the source gave out before the entry's compressed size
};

// The inflate state and an output block, reused from entry to entry; one thread at a time.
class Inflater {
public:
    static constexpr std::size_t kBlockSize = 1024 * 1024;
    Inflater() = default;
    inflate_state state;
    std::unique_ptr<unsigned char[]> out = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
};

// Copies one entry's data from source to sink, inflating it when it is deflated, and checks it
// as it goes: exactly entry.size bytes, whose CRC-32 is entry.crc, and the stream's end as
// policy says. The caller chooses the form of the errors (Error):
//   source(max) answers std::expected<std::span<const unsigned char>, Error>: the entry's next
//     compressed bytes, at most max and at least one (none where the bytes gave out);
//   sink(bytes) answers std::expected<void, Error>; its failure stops the copy;
//   fault(InflateFault) answers the Error of a failed check.
// No byte beyond the declared size reaches the sink. Stored data larger than declared fails
// before a byte is read. A CRC-32 that differs fails after every byte went to the sink, before
// a size that falls short. An entry without data bytes is empty: only a declared size of 0 is
// then true, whatever its recorded CRC-32. Reads at most 1 MiB a call from source. Blocking as
// source and sink are.
template <typename Error, typename Source, typename Sink, typename Fault>
std::expected<void, Error> checked_inflate(Inflater& inflater, const EntryData& entry, StreamEnd policy,
                                           Source&& source, Sink&& sink, Fault&& fault) {
    const auto failure = [&fault](InflateFault why) { return std::unexpected<Error>(fault(why)); };
    if (entry.compressed == 0) {
        if (entry.size == 0) return {};
        return failure(InflateFault::ShorterThanDeclared);
    }
    std::uint64_t remaining = entry.compressed;
    const auto next = [&]() -> std::expected<std::span<const unsigned char>, Error> {
        const auto max = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, Inflater::kBlockSize));
        DRUVANTA_TRY_ASSIGN(const std::span<const unsigned char> bytes, source(max));
        if (bytes.empty() || bytes.size() > max) return failure(InflateFault::SourceEnded);
        remaining -= bytes.size();
        return bytes;
    };

    if (!entry.deflated) {
        if (entry.compressed > entry.size) return failure(InflateFault::LargerThanDeclared);
        if (policy == StreamEnd::Exact && entry.compressed != entry.size) {
            return failure(InflateFault::ShorterThanDeclared);
        }
        std::uint32_t crc = 0;
        while (remaining > 0) {
            DRUVANTA_TRY_ASSIGN(const std::span<const unsigned char> bytes, next());
            crc = crc32_gzip_refl(crc, bytes.data(), bytes.size());
            DRUVANTA_TRY(sink(bytes));
        }
        if (crc != entry.crc) return failure(InflateFault::CrcMismatch);
        if (entry.compressed != entry.size) return failure(InflateFault::ShorterThanDeclared);
        return {};
    }

    inflate_state& state = inflater.state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;  // the CRC-32 of the output, computed as it is made
    state.next_in = nullptr;
    state.avail_in = 0;
    std::uint64_t produced = 0;
    for (;;) {
        if (state.avail_in == 0 && remaining > 0) {
            DRUVANTA_TRY_ASSIGN(const std::span<const unsigned char> bytes, next());
            state.next_in = const_cast<std::uint8_t*>(bytes.data());
            state.avail_in = static_cast<std::uint32_t>(bytes.size());
        }
        const std::uint32_t in_before = state.avail_in;
        state.next_out = inflater.out.get();
        state.avail_out = static_cast<std::uint32_t>(Inflater::kBlockSize);
        if (isal_inflate(&state) < 0) return failure(InflateFault::Corrupt);
        const std::size_t made = Inflater::kBlockSize - state.avail_out;
        if (made > entry.size - produced) return failure(InflateFault::LargerThanDeclared);
        produced += made;
        if (made > 0) DRUVANTA_TRY(sink(std::span<const unsigned char>(inflater.out.get(), made)));
        if (state.block_state == ISAL_BLOCK_FINISH) {
            // The inflater may have read a few bytes past the end into its bit buffer already.
            const bool bytes_after = state.avail_in > 0 || remaining > 0 || state.read_in_length >= 8;
            if (policy == StreamEnd::Exact && bytes_after) {
                return failure(InflateFault::BytesAfterStream);
            }
            break;
        }
        const bool progressed = made > 0 || state.avail_in != in_before;
        if (!progressed && state.avail_in > 0) return failure(InflateFault::Corrupt);
        if (!progressed) {
            // The data ended before its stream did.
            if (policy == StreamEnd::Exact) return failure(InflateFault::StreamUnfinished);
            break;
        }
    }
    if (state.crc != entry.crc) return failure(InflateFault::CrcMismatch);
    if (produced != entry.size) return failure(InflateFault::ShorterThanDeclared);
    return {};
}

}  // namespace druvanta
