#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "druvanta/disk_space.hpp"
#include "druvanta/fetcher.hpp"
#include "druvanta/installer_error.hpp"
#include "druvanta/progress.hpp"

namespace druvanta {

// The steps every install begins with: creates {root}/tmp, streams url into tmp/{file_name}
// (created or truncated; a link there is replaced, never written through) with download events,
// sends the verify event and checks the SHA-256 digest against sha256 (trimmed of Unicode white
// space, letters compared without case). Answers the downloaded file, which stays in tmp
// whatever fails but a write (see below).
//
// Events: one download event at 0 %, then one per chunk when the announced length is known and
// not zero; then the verify event ("Verifying checksum…") once the body is whole. The digest is
// computed on a thread of its own while the body arrives, so checking it reads nothing again
// (and a change made to the file afterwards goes unnoticed here).
//
// Failures: a failed fetch sends nothing and leaves the file untouched; a body error gives
// "network error fetching {url}: {message}" and leaves the partial file; a digest that differs
// is "checksum mismatch: expected {trimmed text}, got {actual}". Bounds against a hostile
// server: an announced length beyond the free space of tmp's file system less space's reserve
// fails before anything is written ("io error: not enough free space for {N} bytes ({M} bytes
// free)"); a chunk that would leave less than the reserve free fails the same way ({N} the
// bytes received so far) and deletes the partial file, as a failed write does; a byte beyond
// the announced length fails at once ("network error fetching {url}: body longer than the
// announced {N} bytes"). Blocking.
[[nodiscard]] Result<std::filesystem::path> download_verified(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                              const std::string& url, std::string_view sha256,
                                                              const std::string& file_name,
                                                              const ProgressReporter& progress,
                                                              const DiskSpace& space = {});

}  // namespace druvanta
