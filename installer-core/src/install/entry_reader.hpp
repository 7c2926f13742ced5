#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "druvanta/installer_error.hpp"
#include "file_job.hpp"
#include "file_system.hpp"

namespace druvanta {

// Receives the uncompressed bytes of an entry, block after block; a failure stops the reading.
using EntrySink = std::function<Result<void>(std::string_view bytes)>;

// Reads entries' data straight from the archive file in large blocks, inflates deflated data
// with ISA-L and checks the CRC-32 when the data ends. Memory stays at two 1 MiB buffers and
// the inflate state whatever the entry's size. The outcomes are the ZIP reader's:
//   - more bytes than declared: "invalid Zip archive: Entry larger than its declared size",
//     before a byte beyond the declared size reaches the sink;
//   - a broken deflate stream: "i/o error: corrupt deflate stream";
//   - a CRC-32 that differs: "i/o error: Invalid checksum" (the data went to the sink first);
//   - fewer bytes than declared, stored or deflated (an entry without data bytes included):
//     "invalid Zip archive: Zip archive inconsistent", after the CRC-32 was checked.
// Deflate data that ends before its stream does is taken as ended, so its CRC and its size
// decide; bytes after the end of the stream are ignored; an entry without data bytes and a
// declared size of 0 is empty, whatever its recorded CRC-32. One reader serves one thread;
// reuse it for many entries; readers on other threads may share the archive file, which outlives
// them. Blocking.
class EntryReader {
public:
    [[nodiscard]] static EntryReader open(file_system::InputFile& archive);
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    [[nodiscard]] Result<void> read(const EntryData& entry, const EntrySink& sink);

private:
    struct Buffers;
    EntryReader(file_system::InputFile& file, std::unique_ptr<Buffers> buffers);
    // Reads up to max of the entry's compressed bytes that follow the consumed ones.
    Result<std::span<const unsigned char>> fill(const EntryData& entry, std::uint64_t& consumed, std::size_t max);

    file_system::InputFile* m_file;
    std::unique_ptr<Buffers> m_buffers;
};

}  // namespace druvanta
