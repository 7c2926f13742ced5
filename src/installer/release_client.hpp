#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/manifest.hpp"
#include "http_client.hpp"
#include "operation_error.hpp"
#include "release_source.hpp"

namespace druvanta {

// A manifest body is read whole; one larger than this fails as a bad manifest.
inline constexpr std::uint64_t kManifestLimit = 1024 * 1024;

// base (trailing "/" removed) + "/releases/runtime/latest/manifest.json".
std::string runtime_manifest_url(std::string_view base);
// base (trailing "/" removed) + "/releases/engines/" + kind + "/latest/manifest.json".
std::string engine_manifest_url(std::string_view base, std::string_view kind);
// base (trailing "/" removed) + "/releases/desktop/latest/manifest.json": the desktop app's own
// setups, in the runtime manifest's form, signed for the component "desktop".
std::string desktop_manifest_url(std::string_view base);

// A manifest's bytes as served and, when keys were given, what its signature vouches for.
struct CheckedManifest {
    std::string bytes;
    std::optional<SignedManifest> signed_by;
};

// Fetches the manifest at url and, when check.keys is not empty, its signature from
// base + "/releases/signatures/" + signature_file_name(bytes), with the same client, and checks
// the bytes against it before anything reads them. Decodes nothing and records nothing: the
// operations and the publisher's verify both start here. Fails as fetch_runtime_manifest does.
std::expected<CheckedManifest, OperationError> fetch_checked_manifest(const HttpClient& client, std::string_view base,
                                                                      const std::string& url, const SignatureCheck& check);

// Fetches and decodes a manifest. A client failure is ReleaseServer with the client's text; a
// body that does not decode (or is too large, or too slow) is the store's BadManifest. With
// trusted keys, the raw bytes must first be signed by one of them: the signature is fetched from
// base + "/releases/signatures/" + signature_file_name(bytes), with the same client; a failure is
// the store's UntrustedManifest; a manifest that passes and decodes is recorded under the install
// root as the newest accepted. Blocking.
std::expected<RuntimeManifest, OperationError> fetch_runtime_manifest(const HttpClient& client, std::string_view base,
                                                                      const ManifestTrust& trust = {});
std::expected<EngineManifest, OperationError> fetch_engine_manifest(const HttpClient& client, std::string_view base,
                                                                    std::string_view kind, const ManifestTrust& trust = {});
std::expected<RuntimeManifest, OperationError> fetch_desktop_manifest(const HttpClient& client, std::string_view base,
                                                                      const ManifestTrust& trust);

// The release server over an HTTP client built for one operation; ReleaseServer with the
// transport's text when the client cannot be built.
std::expected<std::unique_ptr<ReleaseSource>, OperationError> open_release_server(std::string_view release_base_url,
                                                                                  const HttpSettings& http,
                                                                                  const ManifestTrust& trust);

}  // namespace druvanta
