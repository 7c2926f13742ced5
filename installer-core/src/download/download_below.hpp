#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "druvanta/download.hpp"
#include "block_pool.hpp"
#include "confined_directory.hpp"
#include "file_system.hpp"

namespace druvanta {

// download_verified (download.hpp) below the install root held open as tree, which root names
// (for the free-space measure only): tmp/ is created, and the file created and deleted, only
// through tree, never through a link. Answers the file's path relative to the root and the file
// itself, opened for reading through tree the moment it was created, before a byte was written:
// the bytes that were hashed are read from it, whatever later takes its name or that of tmp/.
struct VerifiedDownload {
    std::filesystem::path relative;
    file_system::InputFile file;
};
//
// The body is received into blocks of pool, each byte copied once from the transport's buffer;
// the file, the digest and tap (when set) are handed the same blocks, and a block goes back to
// the pool when the last of them is done with it. Whatever fails, every block the download took
// is let go before it answers, but those tap still holds.
using SliceTap = std::function<void(BlockSlice bytes)>;
[[nodiscard]] Result<VerifiedDownload> download_verified(ConfinedDirectory& tree, const std::filesystem::path& root,
                                                              ArtifactFetcher& fetcher, const std::string& url,
                                                              std::string_view sha256, const std::string& file_name,
                                                              const ProgressReporter& progress, const DiskSpace& space,
                                                              BlockPool pool = BlockPool(), const SliceTap& tap = {});

}  // namespace druvanta
