/*
 * Installs a runtime as a single executable: selects the artifact for the target, downloads and
 * verifies it, copies it into its version directory and activates that version. Each step returns
 * early on failure, so activation is reached only after the copy succeeded. The download, the copy
 * and the activation share one open root.
 */
#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "confined_directory.hpp"
#include "download/download_below.hpp"
#include "file_system.hpp"
#include "markers_below.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<std::string> install_runtime_build(const fs::path& root, ArtifactFetcher& fetcher,
                                          const RuntimeManifest& manifest, std::string_view target,
                                          const ProgressReporter& progress, const Platform& platform,
                                          const DiskSpace& space) {
    DRUVANTA_TRY_ASSIGN(const RuntimeArtifact* artifact, select_runtime_artifact(manifest, target));
    const std::string& version = manifest.latest;
    // The version becomes part of a file name and of a directory path, so it is checked before
    // either is built.
    DRUVANTA_TRY(check_version_name(version));

    // Every step below the root goes through the root held open, none through a link: a
    // version directory swapped for one fails the copy instead of leading it elsewhere.
    DRUVANTA_TRY(file_system::create_directories(root));
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory tree, ConfinedDirectory::open(root));
    DRUVANTA_TRY_ASSIGN(VerifiedDownload download,
                        download_verified(tree, root, fetcher, artifact->url, artifact->sha256,
                                          "runtime-" + version + ".download", progress, space));
    (void)download.file.close();
    const fs::path& downloaded = download.relative;

    progress.step(ProgressPhase::Extract, std::string(progress_messages::kInstallingRuntime));
    // Built from an empty root, because the tree calls take paths below the directory they hold
    // open.
    const fs::path component = runtime_dir(fs::path());
    const fs::path directory = version_dir(component, version);
    DRUVANTA_TRY(tree.create_directories(directory));
    // A failure here returns before the download is removed and before anything is activated.
    DRUVANTA_TRY(tree.copy_over_running_executable(downloaded, directory / runtime_executable_name(platform)));
    (void)tree.remove_file(downloaded);  // a leftover download is harmless

    progress.step(ProgressPhase::Activate, std::string(progress_messages::kActivating));
    DRUVANTA_TRY(activate_version(tree, component, version));
    progress.step(ProgressPhase::Done, progress_messages::runtime_ready(version));
    return version;
}

}  // namespace druvanta
