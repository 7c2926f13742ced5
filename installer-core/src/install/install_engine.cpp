#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "file_system.hpp"
#include "staged_version.hpp"
#include "verified_download.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<std::string> install_engine_build(const fs::path& root, ArtifactFetcher& fetcher, const EngineManifest& manifest,
                                         const Version& runtime_version, std::string_view target,
                                         const ProgressReporter& progress) {
    const std::string& kind = progress.component();
    DRUVANTA_TRY_ASSIGN(const EngineArtifact* artifact, select_engine_artifact(manifest, target, runtime_version));
    const std::string& version = manifest.latest;
    DRUVANTA_TRY(check_version_name(version));

    DRUVANTA_TRY_ASSIGN(const fs::path archive,
                        download_verified(root, fetcher, artifact->url, artifact->sha256,
                                          "engine-" + std::string(kind) + "-" + version + ".zip", progress));

    progress.step(ProgressPhase::Extract, std::string(progress_messages::kUnpackingEngine));
    // The version directory on disk stays whole until the new content is complete: a failed
    // or killed unpack leaves it as it was, and its entries stay in the staging directory
    // until the next operation clears them.
    DRUVANTA_TRY_ASSIGN(const StagedVersion staged, begin_staging(root, kind, version));
    DRUVANTA_TRY(extract_archive(archive, staged.staging));
    DRUVANTA_TRY(swap_in(staged));
    (void)file_system::remove_file(archive);  // a leftover archive is harmless: the next download replaces it

    progress.step(ProgressPhase::Activate, std::string(progress_messages::kActivating));
    DRUVANTA_TRY(activate_version(engine_dir(root, kind), version));
    progress.step(ProgressPhase::Done, progress_messages::engine_ready(kind, version));
    return version;
}

}  // namespace druvanta
