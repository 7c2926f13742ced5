#include "druvanta/download.hpp"

#include <algorithm>

#include "file_system.hpp"

namespace druvanta {

Result<void> download(ArtifactFetcher& fetcher, const std::string& url, const std::filesystem::path& dest,
                      const ProgressReporter& progress) {
    DRUVANTA_TRY_ASSIGN(const std::unique_ptr<FetchedBody> body, fetcher.fetch(url));
    DRUVANTA_TRY_ASSIGN(file_system::OutputFile file,
                        file_system::OutputFile::create_new(dest, file_system::FileMode::Regular));

    progress.download(0.0);
    const std::optional<std::uint64_t> announced = body->content_length();
    std::uint64_t received = 0;
    for (;;) {
        const BodyItem item = body->next();
        if (std::holds_alternative<BodyEnd>(item)) break;
        if (const auto* error = std::get_if<BodyError>(&item)) {
            return std::unexpected(InstallerError::network(url, error->message));
        }
        const std::string_view bytes = std::get<BodyChunk>(item).bytes;
        DRUVANTA_TRY(file.write(bytes));
        received += bytes.size();
        if (announced && *announced != 0) {
            progress.download(std::min(static_cast<double>(received) / static_cast<double>(*announced) * 100.0, 100.0));
        }
    }
    return file.close();
}

}  // namespace druvanta
