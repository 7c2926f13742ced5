#include <fcntl.h>
#include <sys/stat.h>

#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "directories.hpp"
#include "verified_download.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<void> check_version_name(std::string_view version) {
    // A NUL would cut the path short at the operating system and place the files under
    // another name than the markers record.
    if (version.empty() || version == "." || version == ".." ||
        version.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        return std::unexpected(InstallerError::bad_manifest("version " + quoted(version) +
                                                            " cannot be used as a directory name"));
    }
    return {};
}

namespace {

// Copies source to dest, replacing dest. The copy goes to a temporary name beside dest that is
// renamed over it, so an executable that is running from dest is replaced rather than
// rewritten in place (which the system refuses while it runs).
Result<void> copy_executable(const fs::path& source, const fs::path& dest) {
    fs::path partial = dest;
    partial += ".partial";
    std::error_code ec;
    fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(InstallerError::io(ec));
    if (::chmod(partial.c_str(), 0755) != 0 || ::rename(partial.c_str(), dest.c_str()) != 0) {
        return std::unexpected(InstallerError::io_from_errno(errno));
    }
    return {};
}

}  // namespace

Result<std::string> install_runtime_build(const fs::path& root, ArtifactFetcher& fetcher,
                                          const RuntimeManifest& manifest, std::string_view target,
                                          std::string_view op, ProgressSink& sink, const Platform& platform) {
    auto artifact = select_runtime_artifact(manifest, target);
    if (!artifact) return std::unexpected(std::move(artifact.error()));
    const std::string& version = manifest.latest;
    DRUVANTA_TRY(check_version_name(version));

    constexpr std::string_view kComponent = "runtime";
    auto downloaded = download_verified(root, fetcher, (*artifact)->url, (*artifact)->sha256,
                                        "runtime-" + version + ".download", op, kComponent, sink);
    if (!downloaded) return std::unexpected(std::move(downloaded.error()));

    send_step(sink, op, kComponent, ProgressPhase::Extract, std::string(progress_messages::kInstallingRuntime));
    const fs::path component = runtime_dir(root);
    const fs::path directory = version_dir(component, version);
    DRUVANTA_TRY(create_directory_tree(directory));
    DRUVANTA_TRY(copy_executable(*downloaded, directory / runtime_executable_name(platform)));
    std::error_code ignored;
    fs::remove(*downloaded, ignored);

    send_step(sink, op, kComponent, ProgressPhase::Activate, std::string(progress_messages::kActivating));
    DRUVANTA_TRY(activate_version(component, version));
    send_step(sink, op, kComponent, ProgressPhase::Done, progress_messages::runtime_ready(version));
    return version;
}

}  // namespace druvanta
