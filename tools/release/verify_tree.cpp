/*
 * Checks a release tree on disk, one component at a time, for each that has a latest manifest. The
 * manifest is read once and those bytes serve all the checks: finding and checking the signature,
 * reading the version, comparing with the version's own copy, and checking the content and the
 * artifact files. The first refusal becomes the component's account and the next component is
 * still checked.
 */
#include "verify_tree.hpp"

#include "tree_files.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {

namespace {

ComponentVerdict verify_component(const fs::path& tree, Component component, std::span<const ReleaseKey> keys,
                                  bool allow_http, std::chrono::sys_seconds now) {
    ComponentVerdict verdict{component, {}, {}};
    // The lambda writes into the verdict it holds by reference and returns a copy, so a refusal is
    // a single return statement.
    const auto fail = [&](std::string text) {
        verdict.account = std::unexpected(std::move(text));
        return verdict;
    };
    const auto manifest = read_whole_file(latest_manifest_path(tree, component));
    if (!manifest) return fail("cannot read " + latest_manifest_path(tree, component).string());
    // The signature's file name is derived from the manifest's bytes, so those must be read before
    // the signature can be looked up.
    const std::string name = signature_file_name(*manifest);
    const auto signature = read_whole_file(signatures_dir(tree) / name);
    if (!signature) {
        return fail(InstallerError::untrusted_manifest(TrustFailure::NoSignature, "releases/signatures/" + name + " is missing")
                        .message());
    }
    const auto signed_by =
        check_manifest_signature(*manifest, *signature, SignatureCheck{keys, component_name(component), now, std::nullopt});
    if (!signed_by) return fail(signed_by.error().message());
    const auto version = manifest_version(component, *manifest);
    if (!version) return fail(version.error());
    // A file that cannot be read holds no value and compares unequal, so a missing version
    // manifest is refused with this same message.
    if (read_whole_file(version_manifest_path(tree, component, *version)) != *manifest) {
        return fail("latest/manifest.json differs from the manifest of " + *version + " in the tree");
    }
    const ManifestCheck check{tree, component, *version, allow_http, false};
    if (auto content = check_manifest_content(*manifest, check); !content) return fail(content.error());
    // Hashing reads every artifact in full, so it comes after the checks that need only the
    // manifest.
    if (auto files = check_artifact_files(*manifest, check); !files) return fail(files.error());

    // A missing or different signature beside the manifest is only a warning, because the one
    // checked above came from the signatures directory.
    if (read_whole_file(latest_manifest_path(tree, component).string() + ".minisig") != *signature) {
        verdict.warnings.push_back(stray_beside_signature_text());
    }
    warn_if_expiring(verdict.warnings, *signed_by, now);
    verdict.account = good_signature_text(*version, *signed_by);
    return verdict;
}

}  // namespace

std::vector<ComponentVerdict> verify_tree(const fs::path& tree, std::span<const ReleaseKey> keys, bool allow_http,
                                          std::chrono::sys_seconds now) {
    std::vector<ComponentVerdict> verdicts;
    for (const Component component : kComponents) {
        // This overload reports trouble through the error code instead of throwing; a false answer
        // leaves the component out of the verdicts.
        std::error_code error;
        if (!fs::exists(latest_manifest_path(tree, component), error)) continue;
        verdicts.push_back(verify_component(tree, component, keys, allow_http, now));
    }
    return verdicts;
}

}  // namespace druvanta::release
