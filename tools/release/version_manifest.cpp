/*
 * Writes manifests and checks them, along with the arguments and URLs that go into them. Both
 * manifest forms pass through decoded_artifacts, which turns them into one list, so the later
 * checks need not know the form except for runtimeCompat. check_manifest_content judges the
 * entries, and check_artifact_files then hashes the files they name; both use artifact_file to get
 * from a URL to a path in the tree. The second does not repeat the target, scheme and digest-form
 * checks, so the content check belongs before it.
 */
#include "version_manifest.hpp"

#include <algorithm>
#include <array>

#include "druvanta/install.hpp"
#include "druvanta/json_writer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/manifest.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/semver.hpp"

namespace druvanta::release {

namespace {

bool is_known_target(Component component, std::string_view target) {
    const auto targets = component_targets(component);
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

std::string known_targets(Component component) {
    std::string text;
    for (const auto target : component_targets(component)) {
        if (!text.empty()) text += ", ";
        text += target;
    }
    return text;
}

// Gives -1 for a character that is no hex digit, which the caller must test before using the
// value; 'B' and 'b' both give 11.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes %XX pairs and keeps everything else, including '+', as it is. For "a%2Bb" the digits
// give 2 * 16 + 11 = 43, which is '+'. A percent sign without two hex digits after it refuses the
// whole text.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "a%2" the sign is at 1 and the size is 3, so 1
        // + 2 >= 3 refuses it.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own increment skips the percent sign.
        i += 2;
    }
    return out;
}

// Artifact files are named so that a URL, a static host and every platform's file system keep
// them as they are.
bool is_plain_file_name(std::string_view name) {
    // The test for an empty name must come first, since front() needs a character. Refusing a
    // leading dot rules out "." and "..", and the character list has no slash, backslash or
    // percent sign, so an accepted name stays a single path component.
    return !name.empty() && name.front() != '.' && name.size() <= 200 &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-' || c == '+';
           });
}

// Upper-case digits are refused because the digest is later compared as text, where case matters.
bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The tree file an artifact URL names: it must end in the version's own artifact path.
std::expected<fs::path, std::string> artifact_file(const ManifestArtifact& artifact, const ManifestCheck& check) {
    // The name is decoded before it is checked, so an encoded slash cannot slip through: "..%2Fx"
    // becomes "../x" and is_plain_file_name refuses it.
    const std::size_t slash = artifact.url.rfind('/');
    const auto name = slash == std::string::npos ? std::nullopt : percent_decoded(artifact.url.substr(slash + 1));
    // The expected path is rebuilt from the decoded name with an empty base, so whatever precedes
    // it in the URL, such as the host, is left open.
    const std::string own_path = name ? artifact_url("", check.component, check.version, *name) : std::string();
    // The test for a missing name has to stand first: the expected path is then empty, and every
    // URL ends with an empty text.
    if (!name || !is_plain_file_name(*name) || !artifact.url.ends_with(own_path)) {
        return std::unexpected("artifact URL " + artifact.url + " is not under this version's path /artifacts/" +
                               std::string(component_path(check.component)) + "/" + check.version + "/");
    }
    return artifact_dir(check.tree, check.component, check.version) / *name;
}

}  // namespace

// Uses the client's own decoders, so a manifest they refuse is refused here too. Which decoder
// applies depends on the component's form, not on anything in the manifest. Target names, URLs and
// digests are passed on unchecked.
std::expected<std::vector<ManifestArtifact>, std::string> decoded_artifacts(std::string_view manifest,
                                                                            const ManifestCheck& check) {
    std::vector<ManifestArtifact> artifacts;
    std::string latest;
    if (manifest_form(check.component) == ManifestForm::Runtime) {
        auto decoded = decode_runtime_manifest(manifest);
        if (!decoded) return std::unexpected("the client would refuse this manifest: " + decoded.error().message());
        latest = decoded->latest;
        // Runtime artifacts have no compatibility requirement, so that field stays empty.
        for (auto& artifact : decoded->artifacts) artifacts.push_back({artifact.target, artifact.url, artifact.sha256, {}});
    } else {
        auto decoded = decode_engine_manifest(manifest);
        if (!decoded) return std::unexpected("the client would refuse this manifest: " + decoded.error().message());
        // Decoding alone does not settle which engine a manifest is for, so the kind is compared
        // here.
        if (decoded->engine != kCudaEngineKind) {
            return std::unexpected("the manifest is for engine " + druvanta::quoted(decoded->engine) + ", not cuda");
        }
        latest = decoded->latest;
        for (auto& artifact : decoded->artifacts) {
            artifacts.push_back({artifact.target, artifact.url, artifact.sha256, artifact.runtime_compat});
        }
    }
    // Ties the manifest to the version the caller is working on; without it, a manifest of one
    // version could be checked against another version's paths.
    if (latest != check.version) {
        return std::unexpected("the manifest names version " + druvanta::quoted(latest) + ", not " + druvanta::quoted(check.version));
    }
    if (artifacts.empty()) return std::unexpected("the manifest lists no artifacts");
    return artifacts;
}

// Splits at the first '=', so the file's path may contain further ones. For an engine,
// "T=C:\\a.zip:^0.4" gives the target T, the file C:\\a.zip and the requirement ^0.4. For a
// runtime a colon is simply part of the path. The requirement's syntax is not checked here.
std::expected<ArtifactArgument, std::string> parse_artifact_argument(std::string_view text, Component component) {
    const std::size_t equals = text.find('=');
    // Refuses a missing '=', an empty target and an empty remainder, in that order.
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == text.size()) {
        return std::unexpected("--artifact " + std::string(text) + ": expected TARGET=FILE" +
                               (manifest_form(component) == ManifestForm::Engine ? ":REQUIREMENT" : ""));
    }
    ArtifactArgument argument{std::string(text.substr(0, equals)), {}, {}};
    std::string_view rest = text.substr(equals + 1);
    if (manifest_form(component) == ManifestForm::Engine) {
        // The requirement holds no colon, so the last one ends the file's path.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == rest.size()) {
            return std::unexpected("--artifact " + std::string(text) +
                                   ": an engine artifact needs the runtime versions it works with (TARGET=FILE:REQUIREMENT, e.g. ^0.4)");
        }
        argument.requirement = std::string(rest.substr(colon + 1));
        rest = rest.substr(0, colon);
    }
    argument.file = fs::path(rest);
    if (!is_known_target(component, argument.target)) {
        return std::unexpected("unknown target " + druvanta::quoted(argument.target) + " for " +
                               std::string(component_name(component)) + " (known: " + known_targets(component) + ")");
    }
    // Only the last path component has to be plain; the directories before it may have other
    // names. An engine argument such as "T=:^0.4" leaves an empty path and is refused here.
    if (!is_plain_file_name(argument.file.filename().string())) {
        return std::unexpected("artifact file name " + druvanta::quoted(argument.file.filename().string()) +
                               ": use letters, digits and . _ - + only, not starting with a dot");
    }
    std::error_code error;
    if (!fs::is_regular_file(argument.file, error)) {
        return std::unexpected("artifact " + argument.file.string() + " is not a readable file");
    }
    return argument;
}

// Writes the fields as they are given, without checking them. Signature names and the comparison
// of the latest with the version's manifest depend on the exact bytes, so a change in key order or
// in the final line break gives a different manifest.
std::string manifest_text(Component component, const ManifestFields& fields) {
    JsonWriter json;
    json.begin_object();
    const bool engine = manifest_form(component) == ManifestForm::Engine;
    if (engine) json.key("engine").string(kCudaEngineKind);
    json.key("latest").string(fields.version);
    json.key("minimumSupported").string(fields.minimum_supported);
    json.key("releaseDate").string(fields.release_date);
    json.key("artifacts").begin_array();
    for (const auto& artifact : fields.artifacts) {
        json.begin_object().key("target").string(artifact.target).key("url").string(artifact.url);
        json.key("sha256").string(artifact.sha256);
        if (engine) json.key("runtimeCompat").string(artifact.runtime_compat);
        json.end_object();
    }
    json.end_array().end_object();
    return json.take() + "\n";
}

// The two rules are separate: a text may be usable as a directory name and still not be a semantic
// version, so both must pass.
std::expected<void, std::string> check_version_text(std::string_view version) {
    if (auto name = check_version_name(version); !name) return std::unexpected(name.error().message());
    if (auto parsed = parse_version(version); !parsed) {
        return std::unexpected("version " + druvanta::quoted(version) + " is not a semantic version: " + parsed.error());
    }
    return {};
}

std::expected<std::string, std::string> check_base_url(std::string_view url, bool allow_http) {
    while (url.ends_with('/')) url.remove_suffix(1);
    const bool https = url.starts_with("https://") && url.size() > 8;
    const bool http = url.starts_with("http://") && url.size() > 7;
    if (!https && !(http && allow_http)) {
        return std::unexpected("base URL " + std::string(url) + " is not https (--allow-http permits http for tests)");
    }
    // Paths are appended to the base, and after a '?' or '#' they would become part of the query
    // or fragment.
    if (url.find_first_of("?# \t\r\n") != std::string_view::npos) {
        return std::unexpected("base URL " + std::string(url) + " has a query, a fragment or white space");
    }
    return std::string(url);
}

// The requirement is parsed first, so a malformed one is reported as such and not as unsatisfied.
// One matching published runtime is enough.
std::expected<void, std::string> check_runtime_compat(const fs::path& tree, std::string_view target,
                                                      std::string_view requirement) {
    const auto parsed = parse_requirement(requirement);
    if (!parsed) {
        return std::unexpected("runtimeCompat " + druvanta::quoted(requirement) + " of " + std::string(target) +
                               " does not parse: " + parsed.error());
    }
    const auto published = published_versions(tree, Component::Runtime);
    for (const auto& version : published) {
        const auto parsed_version = parse_version(version);
        // A published name that does not parse as a version is passed over and does not fail the
        // check.
        if (parsed_version && parsed->matches(*parsed_version)) return {};
    }
    // Built only for the refusal, so that it can show what is published, or "none".
    std::string list;
    for (const auto& version : published) list += (list.empty() ? "" : ", ") + version;
    return std::unexpected("runtimeCompat " + druvanta::quoted(requirement) + " of " + std::string(target) +
                           ": no published runtime satisfies it (published: " + (list.empty() ? "none" : list) + ")");
}

// Stops at the first refusal. Size is tested before decoding, so an oversized manifest is never
// parsed.
std::expected<void, std::string> check_manifest_content(std::string_view manifest, const ManifestCheck& check) {
    if (manifest.size() > kManifestLimit) {
        return std::unexpected("the manifest has " + std::to_string(manifest.size()) + " bytes; the client reads at most " +
                               std::to_string(kManifestLimit));
    }
    const auto artifacts = decoded_artifacts(manifest, check);
    if (!artifacts) return std::unexpected(artifacts.error());
    for (const auto& artifact : *artifacts) {
        if (!is_known_target(check.component, artifact.target)) {
            return std::unexpected("unknown target " + druvanta::quoted(artifact.target) + " for " +
                                   std::string(component_name(check.component)) + " (known: " +
                                   known_targets(check.component) + ")");
        }
        if (!check_base_url(artifact.url, check.allow_http)) {
            return std::unexpected("artifact URL " + artifact.url + " is not https (--allow-http permits http for tests)");
        }
        // Only the URL's form matters here; the resulting path is dropped, and whether the file
        // exists is left to check_artifact_files.
        if (auto file = artifact_file(artifact, check); !file) return std::unexpected(file.error());
        if (!is_sha256_hex(artifact.sha256)) {
            return std::unexpected("the sha256 of " + artifact.url + " is not 64 lower-case hex digits");
        }
        // The rest concerns runtimeCompat, which only the engine form carries.
        if (manifest_form(check.component) != ManifestForm::Engine) continue;
        // check_runtime_compat parses the requirement itself and then reads the tree. The other
        // branch only parses it, so it also works for a caller with no tree, such as the check of
        // a server.
        if (check.require_published_runtime) {
            if (auto served = check_runtime_compat(check.tree, artifact.target, artifact.runtime_compat); !served) {
                return served;
            }
        } else if (auto parsed = parse_requirement(artifact.runtime_compat); !parsed) {
            return std::unexpected("runtimeCompat " + druvanta::quoted(artifact.runtime_compat) + " of " + artifact.target +
                                   " does not parse: " + parsed.error());
        }
    }
    return {};
}

// Decodes the manifest again instead of taking a list, so the files are always judged against the
// same bytes the caller passes. The first file that cannot be hashed or does not match ends the
// check.
std::expected<void, std::string> check_artifact_files(std::string_view manifest, const ManifestCheck& check) {
    const auto artifacts = decoded_artifacts(manifest, check);
    if (!artifacts) return std::unexpected(artifacts.error());
    for (const auto& artifact : *artifacts) {
        const auto file = artifact_file(artifact, check);
        if (!file) return std::unexpected(file.error());
        const auto digest = sha256_of_file(*file, terminal_progress("hashing " + file->filename().string()));
        if (!digest) return std::unexpected("artifact " + file->string() + ": " + digest.error());
        if (*digest != artifact.sha256) {
            return std::unexpected("artifact " + file->string() + " has SHA-256 " + *digest + ", the manifest says " +
                                   artifact.sha256);
        }
    }
    return {};
}

}  // namespace druvanta::release

namespace druvanta::release {

// Reads only the version, without comparing the engine kind or looking at the artifacts. Callers
// use it to fill ManifestCheck::version when the version is not known beforehand; the comparison
// in decoded_artifacts then holds for the same bytes, and its other checks still apply.
std::expected<std::string, std::string> manifest_version(Component component, std::string_view manifest) {
    if (manifest_form(component) == ManifestForm::Runtime) {
        auto decoded = decode_runtime_manifest(manifest);
        if (!decoded) return std::unexpected("the client would refuse this manifest: " + decoded.error().message());
        return decoded->latest;
    }
    auto decoded = decode_engine_manifest(manifest);
    if (!decoded) return std::unexpected("the client would refuse this manifest: " + decoded.error().message());
    return decoded->latest;
}

}  // namespace druvanta::release
