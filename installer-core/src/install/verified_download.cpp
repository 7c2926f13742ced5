#include "verified_download.hpp"

#include "druvanta/download.hpp"
#include "file_system.hpp"

namespace druvanta {

Result<std::filesystem::path> download_verified(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                const std::string& url, std::string_view sha256,
                                                const std::string& file_name, const ProgressReporter& progress) {
    const std::filesystem::path tmp = root / "tmp";
    DRUVANTA_TRY(file_system::create_directories(tmp));
    const std::filesystem::path file = tmp / file_name;
    DRUVANTA_TRY(download(fetcher, url, file, progress));
    progress.step(ProgressPhase::Verify, std::string(progress_messages::kVerifying));
    DRUVANTA_TRY(verify_checksum(file, sha256));
    return file;
}

}  // namespace druvanta
