#pragma once

// What verify finds for each published component, whether it looked at a tree on disk or at a
// release server, and the one place that prints it.

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "druvanta/release_signature.hpp"
#include "release_tree.hpp"

namespace druvanta::release {

struct ComponentVerdict {
    Component component = Component::Runtime;
    std::vector<std::string> warnings;
    // "{version}: good signature by key {id}, seq {seq}, expires {time}", or why it fails.
    std::expected<std::string, std::string> account;
};

// The keys verify trusts: each --public-key file's key line, else DRUVANTA_RELEASE_KEYS.
std::expected<std::vector<ReleaseKey>, std::string> trusted_keys(const Arguments& arguments);

// The account of a good signature.
std::string good_signature_text(std::string_view version, const SignedManifest& signed_by);

// Adds the warning for a signature that expires within 7 days: a timer's resign has failed.
void warn_if_expiring(std::vector<std::string>& warnings, const SignedManifest& signed_by, std::chrono::sys_seconds now);

// The warning for a latest/manifest.json.minisig that is not the signature the client fetches.
std::string stray_beside_signature_text();

// Prints each verdict (warnings first, "warning: {component}: ..." on standard error; the account
// "{component} {account}" on standard output or the failure as refuse does); answers the exit status.
int print_verdicts(std::span<const ComponentVerdict> verdicts);

}  // namespace druvanta::release
