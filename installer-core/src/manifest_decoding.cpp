#include "druvanta/manifest.hpp"

#include "record_decoder.hpp"

namespace druvanta {

namespace {

using record_decoder::FieldKind;
using record_decoder::FieldSpec;
using record_decoder::RecordSpec;
using record_decoder::RecordValue;

constexpr FieldSpec kRuntimeArtifactFields[] = {
    {"target", FieldKind::String}, {"url", FieldKind::String}, {"sha256", FieldKind::String}};
constexpr FieldSpec kEngineArtifactFields[] = {
    {"target", FieldKind::String}, {"url", FieldKind::String}, {"sha256", FieldKind::String},
    {"runtimeCompat", FieldKind::String}};
constexpr FieldSpec kRuntimeManifestFields[] = {
    {"latest", FieldKind::String}, {"minimumSupported", FieldKind::String}, {"releaseDate", FieldKind::String},
    {"artifacts", FieldKind::Sequence}};
constexpr FieldSpec kEngineManifestFields[] = {
    {"engine", FieldKind::String}, {"latest", FieldKind::String}, {"minimumSupported", FieldKind::String},
    {"releaseDate", FieldKind::String}, {"artifacts", FieldKind::Sequence}};

constexpr RecordSpec kRuntimeArtifact{"RuntimeArtifact", kRuntimeArtifactFields};
constexpr RecordSpec kEngineArtifact{"EngineArtifact", kEngineArtifactFields};
constexpr RecordSpec kRuntimeManifest{"RuntimeManifest", kRuntimeManifestFields, &kRuntimeArtifact};
constexpr RecordSpec kEngineManifest{"EngineManifest", kEngineManifestFields, &kEngineArtifact};

Result<RecordValue> decode_record(std::string_view text, const RecordSpec& spec) {
    auto decoded = record_decoder::decode(text, spec);
    if (!decoded) return std::unexpected(InstallerError::bad_manifest(std::move(decoded.error())));
    return std::move(*decoded);
}

}  // namespace

Result<RuntimeManifest> decode_runtime_manifest(std::string_view text) {
    auto record = decode_record(text, kRuntimeManifest);
    if (!record) return std::unexpected(std::move(record.error()));
    auto& s = record->strings;
    RuntimeManifest manifest{std::move(s[0]), std::move(s[1]), std::move(s[2]), {}};
    for (auto& item : record->items) {
        auto& a = item.strings;
        manifest.artifacts.push_back({std::move(a[0]), std::move(a[1]), std::move(a[2])});
    }
    return manifest;
}

Result<EngineManifest> decode_engine_manifest(std::string_view text) {
    auto record = decode_record(text, kEngineManifest);
    if (!record) return std::unexpected(std::move(record.error()));
    auto& s = record->strings;
    EngineManifest manifest{std::move(s[0]), std::move(s[1]), std::move(s[2]), std::move(s[3]), {}};
    for (auto& item : record->items) {
        auto& a = item.strings;
        manifest.artifacts.push_back({std::move(a[0]), std::move(a[1]), std::move(a[2]), std::move(a[3])});
    }
    return manifest;
}

}  // namespace druvanta
