#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "druvanta/release_signature.hpp"

namespace druvanta {

// What one operation's manifests must be signed with. With no keys (a build configured without
// DRUVANTA_RELEASE_KEYS) manifests are taken as they come, as before signatures existed.
struct ManifestTrust {
    std::vector<ReleaseKey> keys;
    std::filesystem::path root;        // the install root: the accepted-manifest records are kept there
    std::chrono::sys_seconds now{};    // this computer's clock when the operation started
};

// The keys of a space-separated list of minisign public key lines; none when one of them is not
// such a key (the build refuses a malformed DRUVANTA_RELEASE_KEYS before it compiles).
std::optional<std::vector<ReleaseKey>> release_keys_from(std::string_view text);

}  // namespace druvanta
