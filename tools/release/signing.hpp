#pragma once

// Signs a manifest into the tree: the signature under releases/signatures/ first, then the copy
// beside latest/manifest.json, then (when asked) latest/manifest.json itself, each by rename, so
// that a client never finds a latest manifest without its signature. Blocking.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "release_key.hpp"
#include "release_tree.hpp"

namespace druvanta::release {

inline constexpr std::chrono::days kDefaultValidity{30};

struct SigningRequest {
    Component component = Component::Runtime;
    std::string_view manifest;  // the bytes as they will be served
    std::string_view version;   // for the untrusted comment
    std::chrono::seconds valid_for = kDefaultValidity;
    std::optional<std::uint64_t> seq;  // none: max(last + 1, now)
    std::chrono::sys_seconds now{};
    bool write_latest = true;
};

struct SigningResult {
    std::uint64_t seq = 0;
    std::chrono::sys_seconds expires{};
    std::string signature_name;  // the file name under releases/signatures/
};

// The trusted comment: "druvanta-manifest component={name} seq={seq} expires={time}".
std::string trusted_comment(Component component, std::uint64_t seq, std::chrono::sys_seconds expires);

// Parses a --valid-for text: a positive whole number with the unit d, h, m or s ("30d").
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

// The seq of the next signature of the component: wanted, or max(last + 1, now), where last is
// the highest seq of the tree's signatures for it; a wanted seq not above last is refused.
std::expected<std::uint64_t, std::string> next_seq(const fs::path& tree, Component component,
                                                   std::optional<std::uint64_t> wanted, std::chrono::sys_seconds now);

// Signs request.manifest with key into tree. Refuses a seq not above every seq the tree's
// signatures name for the component; checks the finished signature with the client's own check
// before anything is written.
std::expected<SigningResult, std::string> sign_into_tree(const fs::path& tree, const SecretKey& key,
                                                         const SigningRequest& request);

}  // namespace druvanta::release
