#pragma once

#include <functional>
#include <string_view>

#include "druvanta/download.hpp"

namespace druvanta {

// Receives each chunk of a body after it was written to the file, on the downloading thread.
using ChunkTap = std::function<void(std::string_view bytes)>;

// As download_hashed(), and hands every chunk written to tap as well (when set). Blocking.
[[nodiscard]] Result<std::string> download_hashed_tapped(ArtifactFetcher& fetcher, const std::string& url,
                                                         const std::filesystem::path& dest,
                                                         const ProgressReporter& progress, const DiskSpace& space,
                                                         const ChunkTap& tap);

}  // namespace druvanta
