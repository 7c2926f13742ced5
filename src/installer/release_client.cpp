#include "release_client.hpp"

namespace druvanta {

namespace {

std::string_view trimmed_base(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

template <typename Manifest, typename Decode>
std::expected<Manifest, std::string> fetch_manifest(const HttpClient& client, const std::string& url, Decode decode) {
    const std::string too_large =
        InstallerError::bad_manifest("body larger than " + std::to_string(kManifestLimit) + " bytes").message();
    const auto within = client.settings().manifest_deadline;
    const HttpClient::Deadline deadline{
        within, InstallerError::bad_manifest("body not complete within " + std::to_string(within.count()) + " s").message()};
    DRUVANTA_TRY_ASSIGN(const std::string text, client.fetch_text(url, kManifestLimit, too_large, deadline));
    auto manifest = decode(text);
    if (!manifest) return std::unexpected(manifest.error().message());
    return std::move(*manifest);
}

class HttpReleaseSource : public ReleaseSource {
public:
    HttpReleaseSource(std::string_view base, std::shared_ptr<HttpClient> client)
        : m_base(base), m_client(client), m_fetcher(std::move(client)) {}
    std::expected<RuntimeManifest, std::string> runtime_manifest() override {
        return fetch_runtime_manifest(*m_client, m_base);
    }
    std::expected<EngineManifest, std::string> engine_manifest(std::string_view kind) override {
        return fetch_engine_manifest(*m_client, m_base, kind);
    }
    ArtifactFetcher& artifacts() override { return m_fetcher; }

private:
    std::string m_base;
    std::shared_ptr<HttpClient> m_client;
    HttpArtifactFetcher m_fetcher;
};

}  // namespace

std::string runtime_manifest_url(std::string_view base) {
    return std::string(trimmed_base(base)) + "/releases/runtime/latest/manifest.json";
}

std::string engine_manifest_url(std::string_view base, std::string_view kind) {
    return std::string(trimmed_base(base)) + "/releases/engines/" + std::string(kind) + "/latest/manifest.json";
}

std::expected<RuntimeManifest, std::string> fetch_runtime_manifest(const HttpClient& client, std::string_view base) {
    return fetch_manifest<RuntimeManifest>(client, runtime_manifest_url(base), decode_runtime_manifest);
}

std::expected<EngineManifest, std::string> fetch_engine_manifest(const HttpClient& client, std::string_view base,
                                                                 std::string_view kind) {
    return fetch_manifest<EngineManifest>(client, engine_manifest_url(base, kind), decode_engine_manifest);
}

std::expected<std::unique_ptr<ReleaseSource>, std::string> open_release_server(std::string_view release_base_url,
                                                                               const HttpSettings& http) {
    DRUVANTA_TRY_ASSIGN(auto client, build_http_client(http));
    return std::make_unique<HttpReleaseSource>(release_base_url, std::move(client));
}

}  // namespace druvanta
