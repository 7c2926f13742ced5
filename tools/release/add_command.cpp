/*
 * Adds one version of a component to a release tree. Arguments are checked first, then the source
 * files are hashed and the manifest is composed and checked in memory; only after that are
 * artifacts copied, with the manifest written last. A version whose manifest is already there byte
 * for byte counts as success, and one that is published with other bytes is refused.
 */
#include <chrono>
#include <cstdio>
#include <map>

#include "commands.hpp"
#include "druvanta/release_signature.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {

namespace {

std::string today() { return utc_text(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())).substr(0, 10); }

// Borrows the timestamp parser by adding midnight: "2026-12-18" is tested as
// "2026-12-18T00:00:00Z". The length test admits only the ten-character form.
bool is_date(std::string_view text) {
    return text.size() == 10 && parse_utc_text(std::string(text) + "T00:00:00Z").has_value();
}

}  // namespace

// Reads three operands and --base-url without testing that they are present, so the command's
// table entry has to demand them.
int run_add(const Arguments& arguments) {
    const fs::path tree = arguments.positional[0];
    const auto component = parse_component(arguments.positional[1]);
    const std::string version = arguments.positional[2];
    if (!component) return refuse("unknown component " + arguments.positional[1] + " (" + component_choices() + ")");
    if (auto checked = check_version_text(version); !checked) return refuse(checked.error());
    const bool allow_http = arguments.has("--allow-http");
    const auto base = check_base_url(*arguments.value("--base-url"), allow_http);
    if (!base) return refuse(base.error());
    const std::string release_date = arguments.value("--release-date").value_or(today());
    if (!is_date(release_date)) return refuse("--release-date " + release_date + " is not a date like 2026-12-18");

    // Every refusal comes before the first write.
    std::vector<ArtifactArgument> wanted;
    // Keyed by file name because all artifacts of a version share one directory. A file named for
    // several artifacts is hashed and copied once.
    std::map<std::string, fs::path> sources;  // file name in the tree -> source
    for (const auto& text : arguments.values("--artifact")) {
        auto artifact = parse_artifact_argument(text, *component);
        if (!artifact) return refuse(artifact.error());
        // In the runtime form a target may appear once. Otherwise targets may repeat, and each
        // one's runtime requirement is checked against the tree instead.
        if (manifest_form(*component) == ManifestForm::Runtime) {
            for (const auto& earlier : wanted) {
                if (earlier.target == artifact->target) return refuse("two artifacts for " + artifact->target);
            }
        } else if (auto served = check_runtime_compat(tree, artifact->target, artifact->requirement); !served) {
            return refuse(served.error());
        }
        const std::string name = artifact->file.filename().string();
        const auto [place, inserted] = sources.emplace(name, artifact->file);
        std::error_code error;
        // emplace keeps the earlier entry, so place is the first file of that name. The same file
        // spelled two ways, such as a/x.zip and ./a/x.zip, is accepted; if the comparison itself
        // fails, the artifact is refused.
        if (!inserted && !fs::equivalent(place->second, artifact->file, error)) {
            return refuse("two different files named " + name + " (" + place->second.string() + ", " +
                          artifact->file.string() + ")");
        }
        wanted.push_back(std::move(*artifact));
    }
    std::map<std::string, std::string> digests;
    for (const auto& [name, source] : sources) {
        const auto digest = sha256_of_file(source, terminal_progress("hashing " + name));
        if (!digest) return refuse(digest.error());
        digests[name] = *digest;
    }

    // Without --minimum-supported the new version is its own minimum.
    ManifestFields fields{version, arguments.value("--minimum-supported").value_or(version), release_date, {}};
    for (const auto& artifact : wanted) {
        const std::string name = artifact.file.filename().string();
        fields.artifacts.push_back({artifact.target, artifact_url(*base, *component, version, name), digests[name],
                                    artifact.requirement});
    }
    const std::string manifest = manifest_text(*component, fields);
    const ManifestCheck check{tree, *component, version, allow_http};
    if (auto content = check_manifest_content(manifest, check); !content) return refuse(content.error());

    const fs::path manifest_path = version_manifest_path(tree, *component, version);
    if (const auto existing = read_whole_file(manifest_path)) {
        // Makes a repeated add harmless. The default release date is the current day, so a rerun
        // on a later day can compose other bytes unless --release-date is given.
        if (*existing == manifest) {
            std::printf("%s %s is in the tree already, unchanged\n", component_name(*component).data(), version.c_str());
            return kExitSuccess;
        }
        if (is_published(tree, *existing)) {
            return refuse(std::string(component_name(*component)) + " " + version +
                          " is published with other bytes; a published version never changes (add a new version)");
        }
    }

    for (const auto& [name, source] : sources) {
        // Receives the digest from the first pass, the same one the manifest states for this file.
        const auto copied = copy_hashing(source, artifact_dir(tree, *component, version) / name, digests[name],
                                         terminal_progress("copying " + name));
        if (!copied) return refuse(copied.error());
    }
    // Comes after the copies: if one of them fails, the function has returned and no new manifest
    // names an artifact that was not copied.
    if (auto written = write_by_rename(manifest_path, manifest); !written) return refuse(written.error());
    std::printf("added %s %s: %s\n", component_name(*component).data(), version.c_str(),
                fs::relative(manifest_path, tree).c_str());
    for (const auto& artifact : fields.artifacts) {
        std::printf("  %s %s sha256 %s%s%s\n", artifact.target.c_str(), artifact.url.c_str(), artifact.sha256.c_str(),
                    artifact.runtime_compat.empty() ? "" : " runtimeCompat ", artifact.runtime_compat.c_str());
    }
    return kExitSuccess;
}

}  // namespace druvanta::release
