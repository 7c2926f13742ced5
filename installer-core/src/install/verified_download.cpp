/*
 * Downloads an artifact into the tmp directory below root and hands out its path only once its
 * digest matched; each step that fails ends the sequence with its own error.
 */
#include "verified_download.hpp"

#include "file_system.hpp"
#include "verify/check_digest.hpp"

namespace druvanta {

Result<std::filesystem::path> download_verified(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                const std::string& url, std::string_view sha256,
                                                const std::string& file_name, const ProgressReporter& progress,
                                                const DiskSpace& space, const ChunkTap& tap) {
    const std::filesystem::path tmp = root / "tmp";
    DRUVANTA_TRY(file_system::create_directories(tmp));
    const std::filesystem::path file = tmp / file_name;
    // The digest is computed while the body arrives: the check reads nothing again.
    DRUVANTA_TRY_ASSIGN(std::string digest, download_hashed_tapped(fetcher, url, file, progress, space, tap));
    progress.step(ProgressPhase::Verify, std::string(progress_messages::kVerifying));
    // The path is returned only past this check, so a caller holding one knows that the bytes
    // downloaded had the expected SHA-256.
    DRUVANTA_TRY(check_digest(std::move(digest), sha256));
    return file;
}

}  // namespace druvanta
