#include "druvanta/download.hpp"

#include <algorithm>

#include "file_system.hpp"
#include "verify/background_digest.hpp"

namespace druvanta {

namespace {

// A declared length that cannot fit fails before a byte is written, so a hostile length never
// fills the disk.
Result<void> check_room(const std::filesystem::path& dest, std::optional<std::uint64_t> announced) {
    if (!announced) return {};
    const auto free = file_system::free_space(dest.parent_path());
    if (free && *announced > *free) {
        return std::unexpected(InstallerError::io_described("not enough free space for " + std::to_string(*announced) +
                                                            " bytes (" + std::to_string(*free) + " bytes free)"));
    }
    return {};
}

// Streams the body into dest, handing each written chunk to digest when there is one.
Result<void> receive(ArtifactFetcher& fetcher, const std::string& url, const std::filesystem::path& dest,
                     const ProgressReporter& progress, BackgroundDigest* digest) {
    DRUVANTA_TRY_ASSIGN(const std::unique_ptr<FetchedBody> body, fetcher.fetch(url));
    const std::optional<std::uint64_t> announced = body->content_length();
    DRUVANTA_TRY(check_room(dest, announced));
    DRUVANTA_TRY_ASSIGN(file_system::OutputFile file,
                        file_system::OutputFile::create_new(dest, file_system::FileMode::Regular));

    progress.download(0.0);
    std::uint64_t received = 0;
    for (;;) {
        const BodyItem item = body->next();
        if (std::holds_alternative<BodyEnd>(item)) break;
        if (const auto* error = std::get_if<BodyError>(&item)) {
            return std::unexpected(InstallerError::network(url, error->message));
        }
        const std::string_view bytes = std::get<BodyChunk>(item).bytes;
        received += bytes.size();
        if (announced && received > *announced) {
            return std::unexpected(
                InstallerError::network(url, "body longer than the announced " + std::to_string(*announced) + " bytes"));
        }
        if (auto written = file.write(bytes); !written) {
            // A disk that filled up is not left full: the partial download goes.
            (void)file.close();
            (void)file_system::remove_file(dest);
            return written;
        }
        if (digest) digest->add(bytes);
        if (announced && *announced != 0) {
            progress.download(std::min(static_cast<double>(received) / static_cast<double>(*announced) * 100.0, 100.0));
        }
    }
    return file.close();
}

}  // namespace

Result<void> download(ArtifactFetcher& fetcher, const std::string& url, const std::filesystem::path& dest,
                      const ProgressReporter& progress) {
    return receive(fetcher, url, dest, progress, nullptr);
}

Result<std::string> download_hashed(ArtifactFetcher& fetcher, const std::string& url, const std::filesystem::path& dest,
                                    const ProgressReporter& progress) {
    BackgroundDigest digest;
    DRUVANTA_TRY(receive(fetcher, url, dest, progress, &digest));
    return digest.finish();
}

}  // namespace druvanta
