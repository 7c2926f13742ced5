/*
 * Builds manifest addresses under a release base, fetches the bodies and turns them into decoded
 * manifests. The public fetch functions for runtime, engine and desktop differ only in component
 * name, address and decoder, and share one template that runs the steps in order: read the last
 * accepted record, fetch, check the signature, decode, record. Without trusted keys the record and
 * the signature are left out. HttpReleaseSource puts the runtime and engine fetches and an
 * artifact fetcher behind one shared HTTP client.
 */
#include "release_client.hpp"

#include "druvanta/accepted_manifests.hpp"

namespace druvanta {

namespace {

// Drops every trailing slash, so "base//" and "base" give the same address once a path that starts
// with a slash is added. A base of slashes alone ends up empty, which also ends the loop. The
// result points into the caller's characters and must not outlive them.
std::string_view trimmed_base(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

// A signature file is four short lines.
constexpr std::uint64_t kSignatureLimit = 4096;

// The manifest's signature, fetched like the manifest, then checked.
Result<SignedManifest> check_signature(const HttpClient& client, std::string_view base, std::string_view manifest,
                                       const SignatureCheck& check, const HttpClient::Deadline& deadline) {
    // The signature's file name is derived from the manifest, so this can run only once the whole
    // body is here, and it needs the bytes as served, not a re-encoded form.
    const std::string url = std::string(trimmed_base(base)) + "/releases/signatures/" + signature_file_name(manifest);
    const std::string too_large = "body larger than " + std::to_string(kSignatureLimit) + " bytes";
    const auto signature = client.fetch_text(url, kSignatureLimit, too_large, deadline);
    // A fetch failure of whatever reason counts as having no signature, with the client's text
    // kept as the detail. An unreachable signature thus fails the operation rather than leaving
    // the manifest unchecked.
    if (!signature) {
        return std::unexpected(InstallerError::untrusted_manifest(TrustFailure::NoSignature, signature.error().message));
    }
    return check_manifest_signature(manifest, *signature, check);
}

// The manifest's bytes: a body too large or too slow is a bad manifest, any other failure the
// server's.
std::expected<std::string, OperationError> fetch_manifest_bytes(const HttpClient& client, const std::string& url,
                                                                const HttpClient::Deadline& deadline) {
    const std::string too_large = "body larger than " + std::to_string(kManifestLimit) + " bytes";
    auto text = client.fetch_text(url, kManifestLimit, too_large, deadline);
    if (text) return std::move(*text);
    HttpClient::TextFailure& failure = text.error();
    // A reason added to the client later falls through to the bad manifest below unless it is
    // named here.
    if (failure.reason == HttpClient::TextFailure::Reason::Transport) {
        return std::unexpected(OperationError::ReleaseServer{std::move(failure.message)});
    }
    return std::unexpected(InstallerError::bad_manifest(std::move(failure.message)));
}

// Manifest is the decoded type, and decode turns the raw bytes into it or into an error. The same
// root and component serve for reading and for recording, so that a later run compares with what
// this one stored.
template <typename Manifest, typename Decode>
std::expected<Manifest, OperationError> fetch_manifest(const HttpClient& client, std::string_view base,
                                                       std::string_view component, const ManifestTrust& trust,
                                                       const std::string& url, Decode decode) {
    // The record is read only where there is something to check it against.
    const SignatureCheck check{trust.keys, component, trust.now,
                               trust.keys.empty() ? std::nullopt : read_accepted_manifest(trust.root, component)};
    DRUVANTA_TRY_ASSIGN(const CheckedManifest checked, fetch_checked_manifest(client, base, url, check));
    DRUVANTA_TRY_ASSIGN(Manifest manifest, decode(checked.bytes));
    // Recorded only after decoding, so a signed body that does not decode never becomes the newest
    // accepted one. Without keys signed_by is empty and there is nothing to record. A failure to
    // record fails the fetch, although the manifest itself decoded.
    if (checked.signed_by) {
        DRUVANTA_TRY(record_accepted_manifest(trust.root, component,
                                              AcceptedManifest{checked.signed_by->seq, checked.signed_by->key_id}));
    }
    return manifest;
}

class HttpReleaseSource : public ReleaseSource {
public:
    // m_client copies the pointer before m_fetcher is given it by move, which follows the order
    // the members are declared in. Declaring m_fetcher first could leave m_client null for the
    // fetches below.
    HttpReleaseSource(std::string_view base, std::shared_ptr<HttpClient> client, ManifestTrust trust)
        : m_base(base), m_client(client), m_fetcher(std::move(client)), m_trust(std::move(trust)) {}
    std::expected<RuntimeManifest, OperationError> runtime_manifest() override {
        return fetch_runtime_manifest(*m_client, m_base, m_trust);
    }
    std::expected<EngineManifest, OperationError> engine_manifest(std::string_view kind) override {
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

std::string desktop_manifest_url(std::string_view base) {
    return std::string(trimmed_base(base)) + "/releases/desktop/latest/manifest.json";
}

std::expected<CheckedManifest, OperationError> fetch_checked_manifest(const HttpClient& client, std::string_view base,
                                                                      const std::string& url, const SignatureCheck& check) {
    const auto within = client.settings().manifest_deadline;
    const HttpClient::Deadline deadline{within, "body not complete within " + std::to_string(within.count()) + " s"};
    DRUVANTA_TRY_ASSIGN(std::string text, fetch_manifest_bytes(client, url, deadline));
    CheckedManifest checked{std::move(text), std::nullopt};
    // An empty key list turns the check off: signed_by stays empty and the bytes are returned as
    // served.
    if (!check.keys.empty()) {
        // A signature that does not come in time says so as the manifest would.
        const HttpClient::Deadline signature_deadline{within, InstallerError::bad_manifest(deadline.exceeded_text).message()};
        DRUVANTA_TRY_ASSIGN(checked.signed_by, check_signature(client, base, checked.bytes, check, signature_deadline));
    }
    return checked;
}

std::expected<RuntimeManifest, OperationError> fetch_runtime_manifest(const HttpClient& client, std::string_view base,
                                                                      const ManifestTrust& trust) {
    return fetch_manifest<RuntimeManifest>(client, base, "runtime", trust, runtime_manifest_url(base),
                                           decode_runtime_manifest);
}

std::expected<EngineManifest, OperationError> fetch_engine_manifest(const HttpClient& client, std::string_view base,
                                                                    std::string_view kind, const ManifestTrust& trust) {
    // Kind "x" is checked and recorded as component "engine/x", apart from "runtime" and
    // "desktop". The temporary string lives until the call returns, long enough for the
    // string_view taken of it.
    return fetch_manifest<EngineManifest>(client, base, "engine/" + std::string(kind), trust,
                                          engine_manifest_url(base, kind), decode_engine_manifest);
}

std::expected<RuntimeManifest, OperationError> fetch_desktop_manifest(const HttpClient& client, std::string_view base,
                                                                      const ManifestTrust& trust) {
    return fetch_manifest<RuntimeManifest>(client, base, "desktop", trust, desktop_manifest_url(base),
                                           decode_runtime_manifest);
}

std::expected<std::unique_ptr<ReleaseSource>, OperationError> open_release_server(std::string_view release_base_url,
                                                                                  const HttpSettings& http,
                                                                                  const ManifestTrust& trust) {
    auto client = build_http_client(http);
    if (!client) return std::unexpected(OperationError::ReleaseServer{std::move(client.error())});
    // The source copies the base into its own string, so release_base_url need not outlive this
    // call.
    return std::make_unique<HttpReleaseSource>(release_base_url, std::move(*client), trust);
}

}  // namespace druvanta
