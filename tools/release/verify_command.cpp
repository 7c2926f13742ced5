#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "commands.hpp"
#include "druvanta/release_signature.hpp"
#include "tree_files.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {

namespace {

namespace chrono = std::chrono;

// A signature that expires sooner than this is worth a warning: a timer's resign has failed.
constexpr chrono::days kExpiryWarning{7};

// The keys verify trusts: each --public-key file's key line, else DRUVANTA_RELEASE_KEYS.
std::expected<std::vector<ReleaseKey>, std::string> trusted_keys(const Arguments& arguments) {
    std::vector<std::string> lines;
    for (const auto& file : arguments.values("--public-key")) {
        const auto text = read_whole_file(file);
        const std::size_t start = text ? text->find('\n') : std::string::npos;
        if (start == std::string::npos) return std::unexpected(file + " is not a minisign public key file");
        lines.push_back(text->substr(start + 1, text->find('\n', start + 1) - start - 1));
    }
    if (lines.empty()) {
        const char* variable = std::getenv("DRUVANTA_RELEASE_KEYS");
        std::string_view list = variable ? variable : "";
        while (!list.empty()) {
            const std::size_t end = list.find_first_of("; \t\n");
            if (end != 0) lines.emplace_back(list.substr(0, end));
            if (end == std::string_view::npos) break;
            list.remove_prefix(end + 1);
        }
    }
    if (lines.empty()) return std::unexpected(std::string("no key to verify with: give --public-key FILE or set DRUVANTA_RELEASE_KEYS"));
    std::vector<ReleaseKey> keys;
    for (const auto& line : lines) {
        const auto key = parse_release_key(line);
        if (!key) return std::unexpected(druvanta::quoted(line) + " is not a minisign public key");
        keys.push_back(*key);
    }
    return keys;
}

// Checks the component's latest manifest as the client would, and the tree behind it. Answers
// the account line, or why it fails.
std::expected<std::string, std::string> verify_component(const fs::path& tree, Component component,
                                                         std::span<const ReleaseKey> keys, bool allow_http,
                                                         chrono::sys_seconds now) {
    const auto manifest = read_whole_file(latest_manifest_path(tree, component));
    if (!manifest) return std::unexpected("cannot read " + latest_manifest_path(tree, component).string());
    const std::string name = signature_file_name(*manifest);
    const auto signature = read_whole_file(signatures_dir(tree) / name);
    if (!signature) {
        return std::unexpected(
            InstallerError::untrusted_manifest(TrustFailure::NoSignature, "releases/signatures/" + name + " is missing").message());
    }
    const auto signed_by = check_manifest_signature(*manifest, *signature,
                                                    SignatureCheck{keys, component_name(component), now, std::nullopt});
    if (!signed_by) return std::unexpected(signed_by.error().message());
    const auto version = manifest_version(component, *manifest);
    if (!version) return std::unexpected(version.error());
    if (read_whole_file(version_manifest_path(tree, component, *version)) != *manifest) {
        return std::unexpected("latest/manifest.json differs from the manifest of " + *version + " in the tree");
    }
    const ManifestCheck check{tree, component, *version, allow_http, false};
    if (auto content = check_manifest_content(*manifest, check); !content) return std::unexpected(content.error());
    if (auto files = check_artifact_files(*manifest, check); !files) return std::unexpected(files.error());

    if (read_whole_file(latest_manifest_path(tree, component).string() + ".minisig") != *signature) {
        std::fprintf(stderr, "warning: %s: latest/manifest.json.minisig is not the signature the client fetches\n",
                     component_name(component).data());
    }
    if (signed_by->expires - now < kExpiryWarning) {
        std::fprintf(stderr, "warning: %s: the signature expires at %s, in less than 7 days: run druvanta-release resign\n",
                     component_name(component).data(), utc_text(signed_by->expires).c_str());
    }
    return *version + ": good signature by key " + key_id_text(signed_by->key_id) + ", seq " +
           std::to_string(signed_by->seq) + ", expires " + utc_text(signed_by->expires);
}

}  // namespace

int run_verify(const Arguments& arguments) {
    const fs::path tree = arguments.positional[0];
    const auto keys = trusted_keys(arguments);
    if (!keys) return refuse(keys.error());
    const auto now = chrono::floor<chrono::seconds>(chrono::system_clock::now());
    int status = kExitSuccess;
    bool any = false;
    for (const Component component : {Component::Runtime, Component::Cuda}) {
        std::error_code error;
        if (!fs::exists(latest_manifest_path(tree, component), error)) continue;
        any = true;
        const auto account = verify_component(tree, component, *keys, arguments.has("--allow-http"), now);
        if (account) {
            std::printf("%s %s\n", component_name(component).data(), account->c_str());
        } else {
            status = refuse(std::string(component_name(component)) + ": " + account.error());
        }
    }
    if (!any) return refuse("nothing is published in " + tree.string());
    return status;
}

}  // namespace druvanta::release
