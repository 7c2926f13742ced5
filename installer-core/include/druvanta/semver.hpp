#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// A pre-release part (dot-separated identifiers), ordered by Semantic Versioning 2.0.0
// precedence; the empty part ranks above every non-empty one.
struct Prerelease {
    std::string text;
    bool empty() const { return text.empty(); }
    friend bool operator==(const Prerelease&, const Prerelease&) = default;
    friend std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b);
};

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    Prerelease pre;
    std::string build;

    // major.minor.patch, then "-" pre-release and "+" build where present.
    std::string to_string() const;
};

// Parses a semantic version (major.minor.patch[-pre][+build], no leading zeros, 64-bit
// numbers). A failure is the reason text, e.g. "unexpected end of input while parsing minor
// version number".
std::expected<Version, std::string> parse_version(std::string_view text);

// Semantic Versioning 2.0.0 precedence: major, minor, patch, then the pre-release part; the
// build part counts for nothing (1.0.0+a and 1.0.0+b are equivalent).
std::strong_ordering precedence(const Version& a, const Version& b);

enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

struct Comparator {
    Op op;
    std::uint64_t major;
    std::optional<std::uint64_t> minor, patch;
    Prerelease pre;
};

// A parsed runtimeCompat text: 1 to 32 comparators, or none for the match-all requirement.
struct VersionRequirement {
    std::vector<Comparator> comparators;

    // Every comparator holds, and a version with a pre-release part also needs a comparator
    // with the same major.minor.patch and a pre-release part of its own.
    bool matches(const Version& version) const;
};

// Parses a requirement; a failure is the reason text.
std::expected<VersionRequirement, std::string> parse_requirement(std::string_view text);

}  // namespace druvanta
