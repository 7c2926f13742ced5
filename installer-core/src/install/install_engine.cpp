#include <fcntl.h>

#include "druvanta/download.hpp"
#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/rollback.hpp"
#include "directories.hpp"
#include "file_descriptor.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<std::string> install_engine_build(const fs::path& root, ArtifactFetcher& fetcher, std::string_view kind,
                                         const EngineManifest& manifest, const Version& runtime_version,
                                         std::string_view target, std::string_view op, ProgressSink& sink) {
    auto artifact = select_engine_artifact(manifest, target, runtime_version);
    if (!artifact) return std::unexpected(std::move(artifact.error()));
    const std::string& version = manifest.latest;
    DRUVANTA_TRY(check_version_name(version));

    const auto send = [&](ProgressPhase phase, std::string message) {
        sink.emit({std::string(op), std::string(kind), phase, std::nullopt, std::move(message)});
    };
    const fs::path tmp = root / "tmp";
    DRUVANTA_TRY(create_directory_tree(tmp));
    const fs::path archive = tmp / ("engine-" + std::string(kind) + "-" + version + ".zip");
    DRUVANTA_TRY(download(fetcher, (*artifact)->url, archive, op, kind, sink));

    send(ProgressPhase::Verify, std::string(progress_messages::kVerifying));
    DRUVANTA_TRY(verify_checksum(archive, (*artifact)->sha256));

    send(ProgressPhase::Extract, std::string(progress_messages::kUnpackingEngine));
    const fs::path component = engine_dir(root, kind);
    const fs::path directory = version_dir(component, version);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(directory, ec))) DRUVANTA_TRY(remove_tree(directory));
    DRUVANTA_TRY(create_directory_tree(directory));
    FileDescriptor archive_fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive_fd) return std::unexpected(InstallerError::io_from_errno(errno));
    DRUVANTA_TRY(extract_archive(archive_fd.release(), directory));
    fs::remove(archive, ec);  // a leftover archive is harmless: the next download truncates it

    send(ProgressPhase::Activate, std::string(progress_messages::kActivating));
    DRUVANTA_TRY(activate_version(component, version));
    send(ProgressPhase::Done, progress_messages::engine_ready(kind, version));
    return version;
}

}  // namespace druvanta
