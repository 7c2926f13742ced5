#include <fcntl.h>

#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/rollback.hpp"
#include "directories.hpp"
#include "file_descriptor.hpp"
#include "verified_download.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<std::string> install_engine_build(const fs::path& root, ArtifactFetcher& fetcher, std::string_view kind,
                                         const EngineManifest& manifest, const Version& runtime_version,
                                         std::string_view target, std::string_view op, ProgressSink& sink) {
    auto artifact = select_engine_artifact(manifest, target, runtime_version);
    if (!artifact) return std::unexpected(std::move(artifact.error()));
    const std::string& version = manifest.latest;
    DRUVANTA_TRY(check_version_name(version));

    auto archive = download_verified(root, fetcher, (*artifact)->url, (*artifact)->sha256,
                                     "engine-" + std::string(kind) + "-" + version + ".zip", op, kind, sink);
    if (!archive) return std::unexpected(std::move(archive.error()));

    send_step(sink, op, kind, ProgressPhase::Extract, std::string(progress_messages::kUnpackingEngine));
    const fs::path component = engine_dir(root, kind);
    const fs::path directory = version_dir(component, version);
    DRUVANTA_TRY(remove_tree(directory));  // a missing directory is no error
    DRUVANTA_TRY(create_directory_tree(directory));
    FileDescriptor archive_fd(::open(archive->c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive_fd) return std::unexpected(InstallerError::io_from_errno(errno));
    DRUVANTA_TRY(extract_archive(archive_fd.release(), directory));
    std::error_code ignored;
    fs::remove(*archive, ignored);  // a leftover archive is harmless: the next download truncates it

    send_step(sink, op, kind, ProgressPhase::Activate, std::string(progress_messages::kActivating));
    DRUVANTA_TRY(activate_version(component, version));
    send_step(sink, op, kind, ProgressPhase::Done, progress_messages::engine_ready(kind, version));
    return version;
}

}  // namespace druvanta
