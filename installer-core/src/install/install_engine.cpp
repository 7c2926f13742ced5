#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "confined_directory.hpp"
#include "download/download_below.hpp"
#include "file_system.hpp"
#include "markers_below.hpp"
#include "staged_version.hpp"
#include "streaming_unpack.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

// What one engine install writes before activation, and where. Every step below the root goes
// through the root held open (tree), none through a link.
struct EnginePlacement {
    ConfinedDirectory& tree;
    const fs::path& root;
    std::string_view kind;
    const EngineArtifact& artifact;
    const std::string& version;
    fs::path archive{};      // in tmp/, relative to the root
    StagedVersion staged{};  // filled as the staging directory is made
};

// Download, verify, unpack into staging and swap in: the steps that leave the download and the
// staging directory behind when they fail. The archive is unpacked into staging as it arrives;
// what is unpacked stays there, never active, until the digest matched and the archive's
// central directory agreed with it (otherwise it is unpacked again from the file).
Result<void> put_in_place(EnginePlacement& place, ArtifactFetcher& fetcher, const ProgressReporter& progress,
                          const DiskSpace& space, const SlowPathObserver& on_slow_path) {
    // The version directory on disk stays whole until the new content is complete: a failed
    // or killed unpack leaves it as it was. The unpack writes into the staging directory held
    // open, whatever later takes its name.
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory staging,
                        begin_staging(place.tree, place.kind, place.version, place.staged));
    // One pool of blocks for the download's bytes: the file, the digest and the unpacking all
    // read them where they were received.
    BlockPool pool;
    auto streaming = StreamingUnpack::start(std::move(staging), place.root / place.staged.staging, space, pool);
    place.archive = fs::path("tmp") / ("engine-" + std::string(place.kind) + "-" + place.version + ".zip");
    // The archive is read back only from the file the download wrote, never by its name.
    DRUVANTA_TRY_ASSIGN(VerifiedDownload archive,
                        download_verified(place.tree, place.root, fetcher, place.artifact.url, place.artifact.sha256,
                                          place.archive.filename().string(), progress, space, pool,
                                          [&streaming](BlockSlice bytes) { streaming->add(std::move(bytes)); }));
    progress.step(ProgressPhase::Extract, std::string(progress_messages::kUnpackingEngine));
    auto unpacked = streaming->complete(archive.file);
    if (const auto reason = streaming->stop_reason(); reason && on_slow_path) on_slow_path(*reason);
    // The staging directory is let go before it is renamed.
    streaming.reset();
    DRUVANTA_TRY(unpacked);
    return swap_in(place.tree, place.staged);
}

}  // namespace

Result<std::string> install_engine_build(const fs::path& root, ArtifactFetcher& fetcher, std::string_view kind,
                                         const EngineManifest& manifest, const Version& runtime_version, std::string_view target,
                                         const ProgressReporter& progress, const DiskSpace& space,
                                         const SlowPathObserver& on_slow_path) {
    DRUVANTA_TRY_ASSIGN(const EngineArtifact* artifact, select_engine_artifact(manifest, target, runtime_version));
    const std::string& version = manifest.latest;
    DRUVANTA_TRY(check_version_name(version));

    DRUVANTA_TRY(file_system::create_directories(root));
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory tree, ConfinedDirectory::open(root));
    EnginePlacement place{tree, root, kind, *artifact, version};
    auto placed = put_in_place(place, fetcher, progress, space, on_slow_path);
    // Neither the download nor the staging directory outlives the install: on a full disk they
    // would keep it full; nor do directories made for a first install that failed. What a kill
    // leaves, the next operation clears.
    if (!place.archive.empty()) (void)tree.remove_file(place.archive);
    end_staging(tree, place.staged, !placed);
    if (!placed) return std::unexpected(std::move(placed.error()));

    const fs::path component = engine_dir(fs::path(), kind);
    progress.step(ProgressPhase::Activate, std::string(progress_messages::kActivating));
    DRUVANTA_TRY(activate_version(tree, component, version));
    progress.step(ProgressPhase::Done, progress_messages::engine_ready(kind, version));
    return version;
}

}  // namespace druvanta
