#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "druvanta/fetcher.hpp"
#include "druvanta/manifest.hpp"
#include "http_settings.hpp"
#include "manifest_trust.hpp"
#include "operation_error.hpp"

namespace druvanta {

// Where one operation gets its manifest and its artifact: the release server over HTTP in the
// application, a fake in tests. Used from the operation's thread only.
class ReleaseSource {
public:
    virtual ~ReleaseSource() = default;
    // The decoded manifest, or why the operation fails with none. Blocking.
    virtual std::expected<RuntimeManifest, OperationError> runtime_manifest() = 0;
    virtual std::expected<EngineManifest, OperationError> engine_manifest(std::string_view kind) = 0;
    // The fetcher for the artifacts the manifests name; valid while this source lives.
    virtual ArtifactFetcher& artifacts() = 0;
};

// Opens the source of one operation from the release base URL, the HTTP settings and what its
// manifests must be signed with; fails (ReleaseServer) when the transport cannot be built.
using ReleaseSourceFactory = std::function<std::expected<std::unique_ptr<ReleaseSource>, OperationError>(
    std::string_view release_base_url, const HttpSettings& http, const ManifestTrust& trust)>;

}  // namespace druvanta
