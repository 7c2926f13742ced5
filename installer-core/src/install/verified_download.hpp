#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "druvanta/disk_space.hpp"
#include "druvanta/fetcher.hpp"
#include "druvanta/progress.hpp"
#include "download/download_tapped.hpp"

namespace druvanta {

// The steps both installs begin with: create {root}/tmp, download url to tmp/{file_name} with
// download events, send the verify event and check the digest. Answers the downloaded file,
// which stays in tmp whatever fails. The digest is computed while the file is written, so a
// change made to the file afterwards goes unnoticed here. Each chunk written also goes to tap,
// when set. Blocking.
[[nodiscard]] Result<std::filesystem::path> download_verified(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                              const std::string& url, std::string_view sha256,
                                                              const std::string& file_name,
                                                              const ProgressReporter& progress,
                                                              const DiskSpace& space, const ChunkTap& tap = {});

}  // namespace druvanta
