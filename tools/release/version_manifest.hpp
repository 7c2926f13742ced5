#pragma once

// A version's manifest as the tool writes it, and the checks that keep the tool from writing or
// signing anything the client would refuse. Each check answers the refusal's text.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "release_tree.hpp"
#include "tree_files.hpp"

namespace druvanta::release {

// The client's bound on a manifest's size.
inline constexpr std::size_t kManifestLimit = 1024 * 1024;

// One --artifact TARGET=FILE[:REQUIREMENT] argument; the requirement (runtimeCompat) is given
// for engines and only for them.
struct ArtifactArgument {
    std::string target;
    fs::path file;
    std::string requirement;
};
std::expected<ArtifactArgument, std::string> parse_artifact_argument(std::string_view text, Component component);

struct ManifestArtifact {
    std::string target;
    std::string url;
    std::string sha256;
    std::string runtime_compat;  // engines only
};

struct ManifestFields {
    std::string version;
    std::string minimum_supported;
    std::string release_date;
    std::vector<ManifestArtifact> artifacts;
};

// The manifest's JSON text (objects, keys in the record's order), ending in a line break.
std::string manifest_text(Component component, const ManifestFields& fields);

// A version text the client can use: a directory name on every platform (check_version_name)
// and a semantic version, as the engine's compatibility check reads the runtime's.
std::expected<void, std::string> check_version_text(std::string_view version);

// The base URL without trailing slashes; https only unless allow_http.
std::expected<std::string, std::string> check_base_url(std::string_view url, bool allow_http);

// A runtimeCompat that parses and that a runtime published in the tree satisfies.
std::expected<void, std::string> check_runtime_compat(const fs::path& tree, std::string_view target,
                                                      std::string_view requirement);

struct ManifestCheck {
    fs::path tree;
    Component component = Component::Runtime;
    std::string version;
    bool allow_http = false;
    // Off where a manifest already published is looked at again (verify, resign): prune may
    // have removed the runtimes it was published for, and clients that have them still use it.
    bool require_published_runtime = true;
};

// The artifacts of the manifest as the client's decoder reads them; refused when it does not
// decode, is for another engine, names another version than check.version or lists none.
std::expected<std::vector<ManifestArtifact>, std::string> decoded_artifacts(std::string_view manifest,
                                                                            const ManifestCheck& check);

// What the client will check of the version's manifest bytes and more: its size, the decoder,
// `latest` naming the version, a known target for each artifact, artifact URLs in the tree's
// layout (https unless allowed), runtimeCompat texts that parse and (when required) that a
// published runtime satisfies. Reads the tree's published runtimes.
std::expected<void, std::string> check_manifest_content(std::string_view manifest, const ManifestCheck& check);

// Each artifact the manifest names is a file in the tree whose SHA-256 is the manifest's.
// Reads (and hashes) every artifact.
std::expected<void, std::string> check_artifact_files(std::string_view manifest, const ManifestCheck& check);

}  // namespace druvanta::release

namespace druvanta::release {

// The version a manifest of the component names in `latest`, or the decoder's refusal.
std::expected<std::string, std::string> manifest_version(Component component, std::string_view manifest);

}  // namespace druvanta::release
