/*
 * Checks a running release server over HTTP. The base URL is normalised and one client is built;
 * if either fails, the whole run ends with an error. After that each component's latest manifest
 * is fetched with its signature checked, and the accepted bytes go on to be compared with what
 * else the server answers. A refusal there becomes that component's verdict, so the remaining
 * components are still looked at.
 */
#include "verify_served.hpp"

#include "answer.hpp"
#include "http_client.hpp"
#include "http_response.hpp"
#include "release_client.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {

namespace {

std::string manifest_url(std::string_view base, Component component) {
    switch (component) {
    case Component::Runtime: return runtime_manifest_url(base);
    case Component::Cuda: return engine_manifest_url(base, "cuda");
    case Component::Desktop: return desktop_manifest_url(base);
    }
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point at a component without a URL here.
    return {};
}

// The client's answer to a status 404; the form is the client's own ("HTTP status client error
// (404 Not Found) for url (...)"), and a latest manifest not found is a component not published.
bool is_not_found(std::string_view failure) { return failure.starts_with("HTTP status client error (404 "); }

// The caller has already had the signature checked. The first refusal ends the work, and warnings
// are added only after the last step that can refuse.
ComponentVerdict verify_component(const HttpClient& client, const ServedCheck& check, Component component,
                                  CheckedManifest served) {
    ComponentVerdict verdict{component, {}, {}};
    const auto fail = [&](std::string text) {
        verdict.account = std::unexpected(std::move(text));
        return verdict;
    };
    // The version comes first because both the content check and the address of the version's own
    // manifest are built from it.
    const auto version = manifest_version(component, served.bytes);
    if (!version) return fail(version.error());
    // The tree's own checks of the bytes (targets, URL layout, https, digests' form, runtimeCompat);
    // nothing of a tree on disk is read.
    const ManifestCheck manifest_check{{}, component, *version, check.allow_http, false};
    if (auto content = check_manifest_content(served.bytes, manifest_check); !content) return fail(content.error());

    const std::string version_url =
        check.base_url + "/releases/" + std::string(component_path(component)) + "/" + *version + "/manifest.json";
    const auto version_manifest = client.fetch_text(version_url, kManifestLimit, "the manifest of " + *version + " is too large");
    if (!version_manifest) return fail("the manifest of " + *version + ": " + version_manifest.error().message);
    // The comparison is byte for byte, so even a difference in white space is refused.
    if (*version_manifest != served.bytes) {
        return fail("latest/manifest.json differs from the manifest of " + *version + " at " + version_url);
    }
    const auto artifacts = decoded_artifacts(served.bytes, manifest_check);
    if (!artifacts) return fail(artifacts.error());
    // The URLs have passed the scheme and path rules above before they are requested. Only the end
    // of their path was compared, so an artifact may lie on another host than the base URL.
    for (const auto& artifact : *artifacts) {
        // The response is dropped after its status: a GET that ends there costs at most one chunk.
        if (auto answered = client.get(artifact.url); !answered) return fail("artifact " + artifact.target + ": " + answered.error());
    }

    const std::string beside_url = manifest_url(check.base_url, component) + ".minisig";
    const auto beside = client.fetch_text(beside_url, 4096, "too large");
    const auto fetched = client.fetch_text(
        check.base_url + "/releases/signatures/" + signature_file_name(served.bytes), 4096, "too large");
    // From here on nothing is refused: a signature that cannot be fetched from either place gives
    // the same warning as two that differ.
    if (!beside || !fetched || *beside != *fetched) verdict.warnings.push_back(stray_beside_signature_text());
    warn_if_expiring(verdict.warnings, *served.signed_by, check.now);
    verdict.account = good_signature_text(*version, *served.signed_by);
    return verdict;
}

}  // namespace

// Plain http counts as a server even where it is not permitted, so that check_base_url can refuse
// it with its own message instead of the operand being taken for a directory.
bool is_server_address(std::string_view operand) {
    return operand.starts_with("https://") || operand.starts_with("http://");
}

std::expected<std::vector<ComponentVerdict>, std::string> verify_served(const ServedCheck& check) {
    const auto base = check_base_url(check.base_url, check.allow_http);
    if (!base) return std::unexpected(base.error());
    HttpSettings settings = HttpSettings::application();
    // The line break keeps the first extra certificate from running into the last line of the PEM
    // text before it.
    settings.extra_ca_pem += "\n" + check.extra_ca_pem;
    const auto client = build_http_client(std::move(settings));
    if (!client) return std::unexpected("the HTTP client cannot start: " + client.error());

    ServedCheck served_check = check;
    served_check.base_url = *base;
    std::vector<ComponentVerdict> verdicts;
    for (const Component component : kComponents) {
        auto served = fetch_checked_manifest(**client, *base, manifest_url(*base, component),
                                             SignatureCheck{check.keys, component_name(component), check.now, std::nullopt});
        if (!served) {
            std::string failure = Answer::failure(std::move(served.error())).message;
            // Skipping must come before a verdict is added, or an unpublished component would be
            // reported as a failed one.
            if (is_not_found(failure)) continue;
            verdicts.push_back(ComponentVerdict{component, {}, std::unexpected(std::move(failure))});
            continue;
        }
        verdicts.push_back(verify_component(**client, served_check, component, std::move(*served)));
    }
    return verdicts;
}

}  // namespace druvanta::release
