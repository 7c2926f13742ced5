/*
 * Signs the manifests a release tree offers as latest: run_publish makes an added version the
 * latest, run_resign renews the signature on what is already there. Both check the manifest first
 * and open the secret key only afterwards, so a refused manifest never costs a passphrase prompt.
 * sign_into_tree then does the signing and gets the same manifest text that was checked; the last
 * value of its SigningRequest is true for publish and false for resign.
 */
#include <charconv>
#include <chrono>
#include <cstdio>

#include "commands.hpp"
#include "passphrase.hpp"
#include "signing.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {

namespace {

namespace chrono = std::chrono;

chrono::sys_seconds now() { return chrono::floor<chrono::seconds>(chrono::system_clock::now()); }

// What publish and resign read from their options before they sign.
struct SigningOptions {
    chrono::seconds valid_for = kDefaultValidity;
    // Empty when --seq is absent, which keeps that case apart from an explicit 0.
    std::optional<std::uint64_t> seq;
};

// Called before either command reads a manifest, so a mistyped option is reported first.
std::expected<SigningOptions, std::string> signing_options(const Arguments& arguments) {
    SigningOptions options;
    if (const auto text = arguments.value("--valid-for")) {
        const auto duration = parse_duration(*text);
        if (!duration) return std::unexpected("--valid-for " + *text + " is not a duration like 30d, 36h, 90m");
        options.valid_for = *duration;
    }
    if (const auto text = arguments.value("--seq")) {
        std::uint64_t seq = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seq);
        // "12x" would parse as 12 and stop at the x, which the end test catches; a minus sign or a
        // value beyond 64 bits is an error from from_chars itself.
        if (error != std::errc() || end != text->data() + text->size()) return std::unexpected("--seq " + *text + " is not a number");
        options.seq = seq;
    }
    return options;
}

// Dereferences --secret-key untested, which holds because both commands list it as required. It
// may wait for a person to type, so callers run their checks before it.
std::expected<SecretKey, std::string> open_secret_key(const Arguments& arguments) {
    const fs::path file = *arguments.value("--secret-key");
    const auto passphrase = read_passphrase("passphrase for " + file.string() + ": ", Confirmation::Once);
    if (!passphrase) return std::unexpected(passphrase.error());
    return SecretKey::load(file, *passphrase);
}

void print_signed(std::string_view what, Component component, std::string_view version, const SigningResult& result,
                  const SecretKey& key) {
    // The views carry a length and need no terminating zero, hence %.*s. The component name is
    // printed with a plain %s, so component_name must answer zero-terminated text.
    std::printf("%.*s %s %.*s: seq %llu, expires %s, key %s\n  releases/signatures/%s\n", static_cast<int>(what.size()),
                what.data(), component_name(component).data(), static_cast<int>(version.size()), version.data(),
                static_cast<unsigned long long>(result.seq), utc_text(result.expires).c_str(),
                key_id_text(key.public_key().id).c_str(), result.signature_name.c_str());
}

}  // namespace

int run_publish(const Arguments& arguments) {
    const fs::path tree = arguments.positional[0];
    const auto component = parse_component(arguments.positional[1]);
    const std::string version = arguments.positional[2];
    if (!component) return refuse("unknown component " + arguments.positional[1] + " (" + component_choices() + ")");
    // The version becomes part of paths in the tree, so its form is checked before the first path
    // is built.
    if (auto checked = check_version_text(version); !checked) return refuse(checked.error());
    const auto options = signing_options(arguments);
    if (!options) return refuse(options.error());
    const auto manifest = read_whole_file(version_manifest_path(tree, *component, version));
    if (!manifest) {
        return refuse(std::string(component_name(*component)) + " " + version + " is not in the tree " + tree.string() +
                      " (add it first)");
    }
    const ManifestCheck check{tree, *component, version, arguments.has("--allow-http")};
    if (auto content = check_manifest_content(*manifest, check); !content) return refuse(content.error());
    if (auto files = check_artifact_files(*manifest, check); !files) return refuse(files.error());
    // The seq is refused before the passphrase is asked for.
    if (auto seq = next_seq(tree, *component, options->seq, now()); !seq) return refuse(seq.error());

    const auto key = open_secret_key(arguments);
    if (!key) return refuse(key.error());
    // The seq worked out above was only an early test. The request carries the option as given and
    // a fresh time, since the prompt may have taken a while; the number actually used comes back
    // in result.seq.
    const auto result = sign_into_tree(tree, *key, SigningRequest{*component, *manifest, version, options->valid_for,
                                                                  options->seq, now(), true});
    if (!result) return refuse(result.error());
    print_signed("published", *component, version, *result, *key);
    std::printf("  %s\n", fs::relative(latest_manifest_path(tree, *component), tree).c_str());
    return kExitSuccess;
}

int run_resign(const Arguments& arguments) {
    const fs::path tree = arguments.positional[0];
    std::vector<Component> components;
    if (arguments.positional.size() > 1) {
        const auto component = parse_component(arguments.positional[1]);
        if (!component) return refuse("unknown component " + arguments.positional[1] + " (" + component_choices() + ")");
        components.push_back(*component);
    } else {
        components.assign(kComponents.begin(), kComponents.end());
    }
    const auto options = signing_options(arguments);
    if (!options) return refuse(options.error());

    // Everything is collected and checked in one loop and signed in a second, so a refused
    // component stops the command before anything is signed, and the passphrase is asked once for
    // all of them.
    struct Work { Component component; std::string manifest; std::string version; };
    std::vector<Work> work;
    for (const Component component : components) {
        auto manifest = read_whole_file(latest_manifest_path(tree, component));
        if (!manifest) {
            // A list of one means the component was named, so its absence is an error; in a run
            // over all components an unpublished one is passed over.
            if (components.size() == 1) return refuse(std::string(component_name(component)) + " was never published in " + tree.string());
            continue;
        }
        const auto version = manifest_version(component, *manifest);
        if (!version) return refuse(std::string(component_name(component)) + ": " + version.error());
        // latest must equal, byte for byte, the stored manifest of the version it names. A missing
        // version manifest compares unequal and is refused as well.
        if (read_whole_file(version_manifest_path(tree, component, *version)) != *manifest) {
            return refuse(fs::relative(latest_manifest_path(tree, component), tree).string() + " is not the manifest of " +
                          std::string(component_name(component)) + " " + *version + " in this tree");
        }
        // No check_artifact_files follows as it does in run_publish, so signing again says nothing
        // about the artifact files.
        const ManifestCheck check{tree, component, *version, arguments.has("--allow-http"), false};
        if (auto content = check_manifest_content(*manifest, check); !content) return refuse(content.error());
        work.push_back({component, std::move(*manifest), *version});
    }
    if (work.empty()) return refuse("nothing is published in " + tree.string());

    const auto key = open_secret_key(arguments);
    if (!key) return refuse(key.error());
    // An explicit --seq goes to each item: --seq 500 asks for 500 for every published component. A
    // failure stops the loop, and components signed before it keep their new signatures.
    for (const auto& item : work) {
        const auto result = sign_into_tree(tree, *key, SigningRequest{item.component, item.manifest, item.version,
                                                                      options->valid_for, options->seq, now(), false});
        if (!result) return refuse(result.error());
        print_signed("re-signed", item.component, item.version, *result, *key);
    }
    return kExitSuccess;
}

}  // namespace druvanta::release
