#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "druvanta/disk_space.hpp"
#include "druvanta/stream_stop.hpp"
#include "archive_stream.hpp"
#include "checked_inflate.hpp"
#include "confined_directory.hpp"
#include "declared_room.hpp"
#include "entry_ledger.hpp"
#include "entry_placer.hpp"
#include "name_clashes.hpp"
#include "small_file_worker.hpp"

namespace druvanta {

// Unpacks the entries of an arriving archive from their local headers, in archive order, below
// a destination that starts empty. Takes only what it can take with certainty: plain entries
// (stored or deflate, sizes in the header, no encryption), safe names seen once, data that
// inflates to exactly its header's size and CRC-32, and room above the reserve, both for the
// sizes the headers declare (weighed before an entry's first byte) and for each block written;
// anything else is the reason it stops. Every file is made plain data (no link, no executable mode): nothing the
// archive says is acted on before it is verified. Small files are filled by a worker thread of
// their own. Runs on one thread.
class StreamedEntries {
public:
    StreamedEntries(std::filesystem::path root, ConfinedDirectory& below, DiskSpace space);

    // Unpacks entry after entry until the central directory begins, and waits until every file
    // is written. Answers the directory's offset in the archive, its first signature read.
    [[nodiscard]] std::expected<std::uint64_t, StreamStop> unpack(ArchiveStream& bytes);
    // The facts of the entries unpacked, for the directory to be compared with.
    EntryLedger& ledger() { return m_ledger; }

private:
    using Step = std::expected<void, StreamStop>;
    // Unpacks the entry whose local header comes next; true when the central directory comes instead.
    std::expected<bool, StreamStop> unpack_next(ArchiveStream& bytes);
    Step write_data(ArchiveStream& bytes, file_system::OutputFile& file, const EntryData& data);
    Step hand_over_small(ArchiveStream& bytes, file_system::OutputFile file, const EntryData& data);
    Step keep_room(std::size_t size);

    std::filesystem::path m_root;
    EntryPlacer m_placer;  // every step below root goes through it: none passes through a link
    DiskSpace m_space;
    DeclaredRoom m_declared_room;
    std::size_t m_room = 0;  // bytes known to fit above the reserve
    EntryLedger m_ledger;
    NameClashes m_names;  // keeps nothing where names keep their case
    std::unique_ptr<SmallFileWorker> m_worker;  // none where its thread could not start
    Inflater m_inflater;
};

}  // namespace druvanta
