/*
 * Removes old versions from a release tree, one component at a time. It finds the version latest
 * names, sorts the tree's versions newest first and deletes those past the first --keep, sparing
 * latest. The first failure ends the run, and what was removed by then stays removed.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "commands.hpp"
#include "druvanta/release_signature.hpp"
#include "druvanta/semver.hpp"
#include "tree_files.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {

namespace {

// Newest first by semantic-version precedence; texts that do not parse last.
bool newer(const std::string& a, const std::string& b) {
    const auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb) return va.has_value() > vb.has_value() || (!va && !vb && a > b);
    const auto as_tuple = [](const Version& v) { return std::tie(v.major, v.minor, v.patch); };
    // Compares numbers, not text: 1.10.0 comes before 1.9.0.
    if (as_tuple(*va) != as_tuple(*vb)) return as_tuple(*va) > as_tuple(*vb);
    return va->pre > vb->pre;
}

}  // namespace

int run_prune(const Arguments& arguments) {
    const fs::path tree = arguments.positional[0];
    const std::string keep_text = *arguments.value("--keep");
    std::size_t keep = 0;
    const auto [end, error] = std::from_chars(keep_text.data(), keep_text.data() + keep_text.size(), keep);
    // from_chars fails on no digits or on overflow, the end test refuses trailing text such as
    // "3x", and 0 is refused so that the newest version stays.
    if (error != std::errc() || end != keep_text.data() + keep_text.size() || keep == 0) {
        return refuse("--keep " + keep_text + " is not a number of at least 1");
    }
    const bool dry_run = arguments.has("--dry-run");
    for (const Component component : kComponents) {
        // The version latest names always stays, besides the newest keep.
        std::optional<std::string> latest;
        if (const auto manifest = read_whole_file(latest_manifest_path(tree, component))) {
            const auto version = manifest_version(component, *manifest);
            if (!version) return refuse(std::string(component_name(component)) + ": " + version.error());
            latest = *version;
        }
        auto versions = tree_versions(tree, component);
        std::sort(versions.begin(), versions.end(), newer);
        // With --keep 2, versions 1.4.0, 1.3.0, 1.2.0, 1.1.0 and latest 1.2.0, i starts at 2,
        // 1.2.0 is spared and only 1.1.0 goes. A keep at or above the count removes nothing.
        for (std::size_t i = keep; i < versions.size(); ++i) {
            const std::string& version = versions[i];
            if (version == latest) continue;
            std::printf("%s %s %s\n", dry_run ? "would remove" : "removing", component_name(component).data(), version.c_str());
            if (dry_run) continue;
            // The signature goes first: a manifest left without one is never served as published.
            std::vector<fs::path> doomed;
            // The signature's file name comes from the manifest's bytes, so they must be read
            // before the manifest's directory is removed.
            if (const auto manifest = read_whole_file(version_manifest_path(tree, component, version))) {
                doomed.push_back(signatures_dir(tree) / signature_file_name(*manifest));
            }
            doomed.push_back(version_manifest_path(tree, component, version).parent_path());
            doomed.push_back(artifact_dir(tree, component, version));
            for (const auto& path : doomed) {
                std::error_code error;
                // A path that does not exist is no error to remove_all, so a version lacking one
                // of these can still be pruned.
                fs::remove_all(path, error);
                if (error) return refuse("cannot remove " + path.string() + ": " + error.message());
            }
        }
    }
    return kExitSuccess;
}

}  // namespace druvanta::release
