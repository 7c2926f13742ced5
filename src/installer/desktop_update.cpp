#include "desktop_update.hpp"

#include "druvanta/manifest.hpp"
#include "druvanta/pending_update.hpp"
#include "druvanta/progress.hpp"
#include "http_client.hpp"
#include "release_client.hpp"

namespace druvanta {

namespace {

// The page is not told of the app's own updates: its events are about the runtime and engines.
class SilentSink final : public ProgressSink {
public:
    void emit(ProgressEvent) noexcept override {}
};

}  // namespace

std::expected<DesktopUpdateCheck, OperationError> check_desktop_update(const DesktopUpdateSettings& settings) {
    // A setup runs with the user's rights: only what the publisher signed may ever become one.
    if (settings.trust.keys.empty()) return DesktopUpdateCheck{DesktopUpdateOutcome::Unsigned, {}};
    DRUVANTA_TRY(make_updates_directory(settings.updates));
    auto client = build_http_client(settings.http);
    if (!client) return std::unexpected(OperationError::ReleaseServer{std::move(client.error())});
    DRUVANTA_TRY_ASSIGN(const RuntimeManifest manifest,
                        fetch_desktop_manifest(**client, settings.release_base_url, settings.trust));
    // The decoder checked that latest is a semantic version.
    const auto latest = parse_version(manifest.latest);
    if (!latest) return std::unexpected(InstallerError::bad_manifest("latest is not a semantic version"));
    if (precedence(*latest, settings.own_version) != std::strong_ordering::greater) {
        return DesktopUpdateCheck{DesktopUpdateOutcome::UpToDate, manifest.latest};
    }
    DRUVANTA_TRY_ASSIGN(const RuntimeArtifact* artifact, select_runtime_artifact(manifest, settings.target));
    if (const auto pending = verified_pending_update(settings.updates, settings.own_version);
        pending && pending->version == manifest.latest) {
        return DesktopUpdateCheck{DesktopUpdateOutcome::AlreadyPending, manifest.latest};
    }
    SilentSink silent;
    const ProgressReporter progress("update_desktop", "desktop", silent);
    HttpArtifactFetcher fetcher(*client);
    DRUVANTA_TRY(download_pending_update(settings.updates, fetcher, artifact->url, artifact->sha256, manifest.latest,
                                         progress, settings.space));
    return DesktopUpdateCheck{DesktopUpdateOutcome::Downloaded, manifest.latest};
}

}  // namespace druvanta
