#include "druvanta/download.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "download_below.hpp"
#include "block_sink.hpp"
#include "file_system.hpp"
#include "verify/background_digest.hpp"
#include "verify/check_digest.hpp"

namespace druvanta {

namespace {

InstallerError no_room(std::uint64_t bytes, std::uint64_t free) {
    return InstallerError::io_described("not enough free space for " + std::to_string(bytes) + " bytes (" +
                                        std::to_string(free) + " bytes free)");
}

// A declared length that cannot fit above the reserve fails before a byte is written, so a
// hostile length never fills the disk.
Result<void> check_room(const std::filesystem::path& dest, std::optional<std::uint64_t> announced,
                        const DiskSpace& space) {
    if (!announced) return {};
    if (const auto free = space.short_of_room(dest.parent_path(), *announced)) return std::unexpected(no_room(*announced, *free));
    return {};
}

// Streams the body into dest (below tree; at path for the free-space measure), received into
// blocks of pool and handing each written slice to digest and to tap when there is one. Answers
// the file opened for reading.
Result<file_system::InputFile> receive(ArtifactFetcher& fetcher, const std::string& url, ConfinedDirectory& tree,
                     const std::filesystem::path& relative, const std::filesystem::path& dest,
                     const ProgressReporter& progress, const DiskSpace& space, BlockPool pool,
                     BackgroundDigest& digest, const SliceTap& tap) {
    DRUVANTA_TRY_ASSIGN(const std::unique_ptr<FetchedBody> body, fetcher.fetch(url));
    const std::optional<std::uint64_t> announced = body->content_length();
    DRUVANTA_TRY(check_room(dest, announced, space));
    DRUVANTA_TRY_ASSIGN(file_system::OutputFile file, tree.create_new(relative, file_system::FileMode::Regular));
    // Opened before anything is written, and checked to be the file the bytes go to.
    DRUVANTA_TRY_ASSIGN(file_system::InputFile written_file, tree.open_input(relative));
    DRUVANTA_TRY_ASSIGN(const bool same, file_system::same_file(file, written_file));
    if (!same) {
        return std::unexpected(InstallerError::io_described(relative.filename().string() + " was replaced during the download"));
    }

    progress.download(0.0);
    BlockSink sink(std::move(pool));
    // The digest and tap are handed whole blocks (the last one as the body ends), as they were
    // handed their own blocks before: fewer hand-overs, and the unpacking starts on a block
    // only once it is full.
    BlockSlice filling;
    const auto hand_on = [&digest, &tap](BlockSlice bytes) {
        digest.add(bytes);
        if (tap) tap(std::move(bytes));
    };
    std::uint64_t received = 0;
    for (;;) {
        const BodyProgress item = body->receive(sink);
        if (std::holds_alternative<BodyEnd>(item)) break;
        if (const auto* error = std::get_if<BodyError>(&item)) {
            return std::unexpected(InstallerError::network(url, error->message));
        }
        const std::size_t chunk = std::get<BodyReceived>(item).size;
        std::vector<BlockSlice> slices = sink.drain();
        received += chunk;
        if (announced && received > *announced) {
            return std::unexpected(
                InstallerError::network(url, "body longer than the announced " + std::to_string(*announced) + " bytes"));
        }
        // A body without a length, or a disk that others fill meanwhile, stops at the reserve;
        // a disk that filled up anyway is not left full: the partial download goes.
        Result<void> written = [&]() -> Result<void> {
            if (const auto free = space.short_of_room(dest.parent_path(), chunk)) {
                return std::unexpected(no_room(received, *free));
            }
            for (const BlockSlice& slice : slices) DRUVANTA_TRY(file.write(slice.bytes()));
            return {};
        }();
        if (!written) {
            (void)file.close();
            (void)tree.remove_file(relative);
            return std::unexpected(std::move(written.error()));
        }
        for (BlockSlice& slice : slices) {
            if (filling.block.same_block(slice.block) && filling.end == slice.begin) {
                filling.end = slice.end;
            } else {
                if (filling.size() > 0) hand_on(std::move(filling));
                filling = std::move(slice);
            }
            if (filling.end == BlockPool::kBlockSize) hand_on(std::exchange(filling, {}));
        }
        if (announced && *announced != 0) {
            progress.download(std::min(static_cast<double>(received) / static_cast<double>(*announced) * 100.0, 100.0));
        }
    }
    if (filling.size() > 0) hand_on(std::move(filling));
    DRUVANTA_TRY(file.close());
    return written_file;
}

}  // namespace

Result<VerifiedDownload> download_verified(ConfinedDirectory& tree, const std::filesystem::path& root,
                                                ArtifactFetcher& fetcher, const std::string& url,
                                                std::string_view sha256, const std::string& file_name,
                                                const ProgressReporter& progress, const DiskSpace& space,
                                                BlockPool pool, const SliceTap& tap) {
    const std::filesystem::path tmp = "tmp";
    DRUVANTA_TRY(tree.create_directories(tmp));
    const std::filesystem::path file = tmp / file_name;
    BackgroundDigest digest;
    DRUVANTA_TRY_ASSIGN(file_system::InputFile received,
                        receive(fetcher, url, tree, file, root / file, progress, space, std::move(pool), digest, tap));
    DRUVANTA_TRY_ASSIGN(std::string actual, digest.finish());
    progress.step(ProgressPhase::Verify, std::string(progress_messages::kVerifying));
    DRUVANTA_TRY(check_digest(std::move(actual), sha256));
    return VerifiedDownload{file, std::move(received)};
}

Result<std::filesystem::path> download_verified(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                const std::string& url, std::string_view sha256,
                                                const std::string& file_name, const ProgressReporter& progress,
                                                const DiskSpace& space) {
    DRUVANTA_TRY(file_system::create_directories(root));
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory tree, ConfinedDirectory::open(root));
    DRUVANTA_TRY_ASSIGN(const VerifiedDownload file,
                        download_verified(tree, root, fetcher, url, sha256, file_name, progress, space));
    return root / file.relative;
}

}  // namespace druvanta
