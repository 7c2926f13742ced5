#include "release_client.hpp"

#include "druvanta/accepted_manifests.hpp"

namespace druvanta {

namespace {

std::string_view trimmed_base(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

// A signature file is four short lines.
constexpr std::uint64_t kSignatureLimit = 4096;

// The manifest's signature, fetched like the manifest, then checked.
Result<SignedManifest> check_signature(const HttpClient& client, std::string_view base, std::string_view manifest,
                                       const SignatureCheck& check, const HttpClient::Deadline& deadline) {
    const std::string url = std::string(trimmed_base(base)) + "/releases/signatures/" + signature_file_name(manifest);
    const std::string too_large = "body larger than " + std::to_string(kSignatureLimit) + " bytes";
    const auto signature = client.fetch_text(url, kSignatureLimit, too_large, deadline);
    if (!signature) return std::unexpected(InstallerError::untrusted_manifest(TrustFailure::NoSignature, signature.error()));
    return check_manifest_signature(manifest, *signature, check);
}

template <typename Manifest, typename Decode>
std::expected<Manifest, std::string> fetch_manifest(const HttpClient& client, std::string_view base,
                                                    std::string_view component, const ManifestTrust& trust,
                                                    const std::string& url, Decode decode) {
    // The record is read only where there is something to check it against.
    const SignatureCheck check{trust.keys, component, trust.now,
                               trust.keys.empty() ? std::nullopt : read_accepted_manifest(trust.root, component)};
    DRUVANTA_TRY_ASSIGN(const CheckedManifest checked, fetch_checked_manifest(client, base, url, check));
    auto manifest = decode(checked.bytes);
    if (!manifest) return std::unexpected(manifest.error().message());
    if (checked.signed_by) {
        const auto recorded = record_accepted_manifest(
            trust.root, component, AcceptedManifest{checked.signed_by->seq, checked.signed_by->key_id});
        if (!recorded) return std::unexpected(recorded.error().message());
    }
    return std::move(*manifest);
}

class HttpReleaseSource : public ReleaseSource {
public:
    HttpReleaseSource(std::string_view base, std::shared_ptr<HttpClient> client, ManifestTrust trust)
        : m_base(base), m_client(client), m_fetcher(std::move(client)), m_trust(std::move(trust)) {}
    std::expected<RuntimeManifest, std::string> runtime_manifest() override {
        return fetch_runtime_manifest(*m_client, m_base, m_trust);
    }
    std::expected<EngineManifest, std::string> engine_manifest(std::string_view kind) override {
        return fetch_engine_manifest(*m_client, m_base, kind, m_trust);
    }
    ArtifactFetcher& artifacts() override { return m_fetcher; }

private:
    std::string m_base;
    std::shared_ptr<HttpClient> m_client;
    HttpArtifactFetcher m_fetcher;
    ManifestTrust m_trust;
};

}  // namespace

std::string runtime_manifest_url(std::string_view base) {
    return std::string(trimmed_base(base)) + "/releases/runtime/latest/manifest.json";
}

std::string engine_manifest_url(std::string_view base, std::string_view kind) {
    return std::string(trimmed_base(base)) + "/releases/engines/" + std::string(kind) + "/latest/manifest.json";
}

std::expected<CheckedManifest, std::string> fetch_checked_manifest(const HttpClient& client, std::string_view base,
                                                                   const std::string& url, const SignatureCheck& check) {
    const std::string too_large =
        InstallerError::bad_manifest("body larger than " + std::to_string(kManifestLimit) + " bytes").message();
    const auto within = client.settings().manifest_deadline;
    const HttpClient::Deadline deadline{
        within, InstallerError::bad_manifest("body not complete within " + std::to_string(within.count()) + " s").message()};
    DRUVANTA_TRY_ASSIGN(std::string text, client.fetch_text(url, kManifestLimit, too_large, deadline));
    CheckedManifest checked{std::move(text), std::nullopt};
    if (!check.keys.empty()) {
        auto signed_by = check_signature(client, base, checked.bytes, check, deadline);
        if (!signed_by) return std::unexpected(signed_by.error().message());
        checked.signed_by = std::move(*signed_by);
    }
    return checked;
}

std::expected<RuntimeManifest, std::string> fetch_runtime_manifest(const HttpClient& client, std::string_view base,
                                                                   const ManifestTrust& trust) {
    return fetch_manifest<RuntimeManifest>(client, base, "runtime", trust, runtime_manifest_url(base),
                                           decode_runtime_manifest);
}

std::expected<EngineManifest, std::string> fetch_engine_manifest(const HttpClient& client, std::string_view base,
                                                                 std::string_view kind, const ManifestTrust& trust) {
    return fetch_manifest<EngineManifest>(client, base, "engine/" + std::string(kind), trust,
                                          engine_manifest_url(base, kind), decode_engine_manifest);
}

std::expected<std::unique_ptr<ReleaseSource>, std::string> open_release_server(std::string_view release_base_url,
                                                                               const HttpSettings& http,
                                                                               const ManifestTrust& trust) {
    DRUVANTA_TRY_ASSIGN(auto client, build_http_client(http));
    return std::make_unique<HttpReleaseSource>(release_base_url, std::move(client), trust);
}

}  // namespace druvanta
