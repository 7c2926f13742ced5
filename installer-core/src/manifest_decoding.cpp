/*
 * Decodes the runtime and engine manifests from field tables. A schema lists the fields of a
 * record and, through a second schema, those of its artifacts; record_decoder reads the text by it
 * and returns strings by position, which the two decode functions move into the typed manifests. A
 * failure in the decoder leaves as a BadManifest error with the decoder's words.
 */
#include "druvanta/manifest.hpp"

#include "record_decoder.hpp"

namespace druvanta {

namespace {

using record_decoder::FieldKind;
using record_decoder::FieldSchema;
using record_decoder::RecordSchema;
using record_decoder::RecordValue;

// Engine compatibility reads the installed runtime as a semantic version: a runtime release
// named otherwise would install, and then no engine could be installed beside it.
std::optional<std::string> not_a_semantic_version(std::string_view latest) {
    // An empty answer means that the text parsed; otherwise the sentence shows the value, quoted,
    // and the parser's reason.
    const auto version = parse_version(latest);
    if (version) return std::nullopt;
    return "latest version " + quoted(latest) + " is not a semantic version: " + version.error();
}

// The order of the String fields here fixes the bare indexes used below: target is a[0], url a[1],
// sha256 a[2]. A field moved or inserted in a table needs the same change in its decode function,
// and since all of them are strings, the compiler won't notice a mix-up.
constexpr FieldSchema kRuntimeArtifactFields[] = {
    {"target", FieldKind::String}, {"url", FieldKind::String}, {"sha256", FieldKind::String}};
constexpr FieldSchema kEngineArtifactFields[] = {
    {"target", FieldKind::String}, {"url", FieldKind::String}, {"sha256", FieldKind::String},
    {"runtimeCompat", FieldKind::String}};
constexpr FieldSchema kRuntimeManifestFields[] = {
    {"latest", FieldKind::String, not_a_semantic_version}, {"minimumSupported", FieldKind::String},
    {"releaseDate", FieldKind::String}, {"artifacts", FieldKind::Sequence}};
// The engine field comes first and shifts the others by one: latest is s[1] here, but s[0] in a
// runtime manifest. The artifacts take no index in strings; they arrive as items.
constexpr FieldSchema kEngineManifestFields[] = {
    {"engine", FieldKind::String}, {"latest", FieldKind::String}, {"minimumSupported", FieldKind::String},
    {"releaseDate", FieldKind::String}, {"artifacts", FieldKind::Sequence}};

constexpr RecordSchema kRuntimeArtifact{"RuntimeArtifact", kRuntimeArtifactFields};
constexpr RecordSchema kEngineArtifact{"EngineArtifact", kEngineArtifactFields};
constexpr RecordSchema kRuntimeManifest{"RuntimeManifest", kRuntimeManifestFields, &kRuntimeArtifact};
constexpr RecordSchema kEngineManifest{"EngineManifest", kEngineManifestFields, &kEngineArtifact};

Result<RecordValue> decode_record(std::string_view text, const RecordSchema& schema) {
    auto decoded = record_decoder::decode(text, schema);
    if (!decoded) return std::unexpected(InstallerError::bad_manifest(std::move(decoded.error())));
    return std::move(*decoded);
}

}  // namespace

Result<RuntimeManifest> decode_runtime_manifest(std::string_view text) {
    DRUVANTA_TRY_ASSIGN(auto record, decode_record(text, kRuntimeManifest));
    auto& s = record.strings;
    // Fills the members in the order RuntimeManifest declares them; the empty braces are the
    // artifacts, added one by one below.
    RuntimeManifest manifest{std::move(s[0]), std::move(s[1]), std::move(s[2]), {}};
    for (auto& item : record.items) {
        auto& a = item.strings;
        manifest.artifacts.push_back({std::move(a[0]), std::move(a[1]), std::move(a[2])});
    }
    return manifest;
}

Result<EngineManifest> decode_engine_manifest(std::string_view text) {
    DRUVANTA_TRY_ASSIGN(auto record, decode_record(text, kEngineManifest));
    auto& s = record.strings;
    EngineManifest manifest{std::move(s[0]), std::move(s[1]), std::move(s[2]), std::move(s[3]), {}};
    for (auto& item : record.items) {
        auto& a = item.strings;
        // a[3] is runtimeCompat, which runtime artifacts don't have.
        manifest.artifacts.push_back({std::move(a[0]), std::move(a[1]), std::move(a[2]), std::move(a[3])});
    }
    return manifest;
}

}  // namespace druvanta
