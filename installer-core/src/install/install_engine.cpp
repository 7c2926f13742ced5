#include "druvanta/download.hpp"
#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "file_system.hpp"
#include "staged_version.hpp"
#include "streaming_unpack.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

// What one engine install writes before activation, and where.
struct EnginePlacement {
    const fs::path& root;
    const EngineArtifact& artifact;
    const std::string& version;
    std::string archive_name;                // in tmp/
    std::optional<StagedVersion> staged{};   // set once the staging directory is made
};

// Download, verify, unpack into staging and swap in: the steps that leave the download and the
// staging directory behind when they fail. The archive is unpacked into staging as it arrives;
// what is unpacked stays there, never active, until the digest matched and the archive's
// central directory agreed with it (otherwise it is unpacked again from the file).
Result<void> put_in_place(EnginePlacement& place, ArtifactFetcher& fetcher, const ProgressReporter& progress,
                          const DiskSpace& space, const SlowPathObserver& on_slow_path) {
    // The version directory on disk stays whole until the new content is complete: a failed
    // or killed unpack leaves it as it was.
    DRUVANTA_TRY_ASSIGN(place.staged, begin_staging(place.root, progress.component(), place.version));
    const auto streaming = StreamingUnpack::start(place.staged->staging, space);
    DRUVANTA_TRY_ASSIGN(const fs::path archive,
                        download_verified(place.root, fetcher, place.artifact.url, place.artifact.sha256,
                                          place.archive_name, progress, space,
                                          [&streaming](std::string_view bytes) { streaming->add(bytes); }));
    progress.step(ProgressPhase::Extract, std::string(progress_messages::kUnpackingEngine));
    auto unpacked = streaming->complete(archive);
    if (const auto reason = streaming->stop_reason(); reason && on_slow_path) on_slow_path(*reason);
    DRUVANTA_TRY(unpacked);
    return swap_in(*place.staged);
}

}  // namespace

Result<std::string> install_engine_build(const fs::path& root, ArtifactFetcher& fetcher, const EngineManifest& manifest,
                                         const Version& runtime_version, std::string_view target,
                                         const ProgressReporter& progress, const DiskSpace& space,
                                         const SlowPathObserver& on_slow_path) {
    const std::string& kind = progress.component();
    DRUVANTA_TRY_ASSIGN(const EngineArtifact* artifact, select_engine_artifact(manifest, target, runtime_version));
    const std::string& version = manifest.latest;
    DRUVANTA_TRY(check_version_name(version));

    EnginePlacement place{root, *artifact, version, "engine-" + kind + "-" + version + ".zip"};
    auto placed = put_in_place(place, fetcher, progress, space, on_slow_path);
    // Neither the download nor the staging directory outlives the install: on a full disk they
    // would keep it full. What a kill leaves, the next operation clears.
    (void)file_system::remove_file(root / "tmp" / place.archive_name);
    if (place.staged) (void)file_system::remove_tree(place.staged->staging);
    if (!placed) return std::unexpected(std::move(placed.error()));

    progress.step(ProgressPhase::Activate, std::string(progress_messages::kActivating));
    DRUVANTA_TRY(activate_version(engine_dir(root, kind), version));
    progress.step(ProgressPhase::Done, progress_messages::engine_ready(kind, version));
    return version;
}

}  // namespace druvanta
