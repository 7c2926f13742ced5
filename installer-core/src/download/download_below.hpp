#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "druvanta/download.hpp"
#include "confined_directory.hpp"

namespace druvanta {

// download_verified (download.hpp) below the install root held open as tree, which root names
// (for the free-space measure only): tmp/ is created, and the file created and deleted, only
// through tree, never through a link. Answers the file's path relative to the root.
[[nodiscard]] Result<std::filesystem::path> download_verified(ConfinedDirectory& tree, const std::filesystem::path& root,
                                                              ArtifactFetcher& fetcher, const std::string& url,
                                                              std::string_view sha256, const std::string& file_name,
                                                              const ProgressReporter& progress, const DiskSpace& space,
                                                              const ChunkTap& tap = {});

}  // namespace druvanta
