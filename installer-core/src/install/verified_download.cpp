#include "verified_download.hpp"

#include "directories.hpp"
#include "druvanta/download.hpp"

namespace druvanta {

void send_step(ProgressSink& sink, std::string_view op, std::string_view component, ProgressPhase phase,
               std::string message) {
    sink.emit({std::string(op), std::string(component), phase, std::nullopt, std::move(message)});
}

Result<std::filesystem::path> download_verified(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                const std::string& url, std::string_view sha256,
                                                const std::string& file_name, std::string_view op,
                                                std::string_view component, ProgressSink& sink) {
    const std::filesystem::path tmp = root / "tmp";
    DRUVANTA_TRY(create_directory_tree(tmp));
    const std::filesystem::path file = tmp / file_name;
    DRUVANTA_TRY(download(fetcher, url, file, op, component, sink));
    send_step(sink, op, component, ProgressPhase::Verify, std::string(progress_messages::kVerifying));
    DRUVANTA_TRY(verify_checksum(file, sha256));
    return file;
}

}  // namespace druvanta
