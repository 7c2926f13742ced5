#pragma once

#include <expected>
#include <filesystem>

#include "druvanta/disk_space.hpp"
#include "druvanta/stream_stop.hpp"
#include "confined_directory.hpp"
#include "file_system.hpp"
#include "entry_ledger.hpp"
#include "streamed_directory.hpp"

namespace druvanta {

// The last steps of a streaming unpack, once the archive is whole and its digest matched: what
// decides whether the entries unpacked from the local headers are kept. Blocking; one thread.

// Whether the central directory, read by the ZIP reader from the open archive file as
// extract_archive reads it, describes exactly the entries unpacked (their ledger), with no link
// among them and no check of extract_archive failing; then applies the executable modes it
// gives, all of them, since the stream may have applied some from a directory the ZIP reader
// does not take. Otherwise why not.
[[nodiscard]] std::expected<void, StreamStop> check_with_zip_reader(file_system::InputFile& archive,
                                                                   const std::filesystem::path& root,
                                                                   ConfinedDirectory& below, const DiskSpace& space,
                                                                   EntryLedger& unpacked);

// Does what the directory said of one unpacked file: makes it executable, or makes it the link
// whose target it holds (only the directory tells them apart; no entry passed through it, since
// the stream would have found a file in the way). A target the extraction refuses is left to it,
// for its error.
[[nodiscard]] std::expected<void, StreamStop> apply_change(ConfinedDirectory& below, const DeferredChange& change);

}  // namespace druvanta
