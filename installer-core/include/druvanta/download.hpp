#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "druvanta/disk_space.hpp"
#include "druvanta/fetcher.hpp"
#include "druvanta/installer_error.hpp"
#include "druvanta/progress.hpp"

namespace druvanta {

// Streams url into dest (created or truncated; its directory must exist) and reports progress:
// one download event at 0 %, then one per chunk when the announced length is known and not
// zero. A failed fetch sends nothing and leaves dest untouched; a body error gives
// "network error fetching {url}: {message}" and leaves the partial file. Bounds against a
// hostile server: an announced length beyond the free space of dest's file system less the
// reserve of space fails before anything is written ("io error: not enough free space for {N}
// bytes ({M} bytes free)"); a chunk that would leave less than the reserve free fails the same
// way ({N} the bytes received so far) and deletes the partial file, as a failed write does; a
// byte beyond the announced length fails at once ("network error fetching {url}: body longer
// than the announced {N} bytes"). Blocking.
[[nodiscard]] Result<void> download(ArtifactFetcher& fetcher, const std::string& url,
                                    const std::filesystem::path& dest, const ProgressReporter& progress,
                                    const DiskSpace& space = {});

// As download(), and answers the SHA-256 digest (lower-case hex) of the bytes written, computed
// on a thread of its own while the body arrives, so that checking it needs no second read of
// the file. Same events, texts and failures as download(). Blocking.
[[nodiscard]] Result<std::string> download_hashed(ArtifactFetcher& fetcher, const std::string& url,
                                                  const std::filesystem::path& dest, const ProgressReporter& progress,
                                                  const DiskSpace& space = {});

// Checks the SHA-256 digest of the file against the expected hex text (trimmed of Unicode
// white space, letters compared without case). Never changes the file. Blocking.
[[nodiscard]] Result<void> verify_checksum(const std::filesystem::path& file, std::string_view expected);

}  // namespace druvanta
