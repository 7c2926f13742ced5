#include "druvanta/download.hpp"

#include <fcntl.h>

#include "file_descriptor.hpp"

namespace druvanta {

namespace {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

Result<void> download(ArtifactFetcher& fetcher, const std::string& url, const std::filesystem::path& dest,
                      std::string_view op, std::string_view component, ProgressSink& sink) {
    auto body = fetcher.fetch(url);
    if (!body) return std::unexpected(std::move(body.error()));

    FileDescriptor file(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) return std::unexpected(InstallerError::io_from_errno(errno));

    const auto send = [&](double pct) {
        sink.emit({std::string(op), std::string(component), ProgressPhase::Download, pct,
                   std::string(progress_messages::kDownloading)});
    };
    send(0.0);
    const std::optional<std::uint64_t> announced = (*body)->content_length();
    std::uint64_t received = 0;
    for (;;) {
        const BodyItem item = (*body)->next();
        if (std::holds_alternative<BodyEnd>(item)) break;
        if (const auto* error = std::get_if<BodyError>(&item)) {
            return std::unexpected(InstallerError::network(url, error->message));
        }
        const std::string_view bytes = std::get<BodyChunk>(item).bytes;
        DRUVANTA_TRY(write_all(file.get(), bytes));
        received += bytes.size();
        if (announced && *announced != 0) {
            send(std::min(static_cast<double>(received) / static_cast<double>(*announced) * 100.0, 100.0));
        }
    }
    return file.close();
}

}  // namespace druvanta
