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
    auto text = client.fetch_text(url, kManifestLimit, too_large);
    if (!text) return std::unexpected(std::move(text.error()));
    auto manifest = decode(*text);
    if (!manifest) return std::unexpected(manifest.error().message());
    return std::move(*manifest);
}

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

}  // namespace druvanta
