/*
 * Parses semantic versions, orders them and writes them back as text. parse_version works from
 * left to right, handing the unread rest of each step to the next, and the first fault ends it
 * with a description. Ordering goes by the three numbers and then the pre-release.
 */
#include "druvanta/semver.hpp"

#include "semver_parse.hpp"

namespace druvanta {

using namespace semver_detail;

namespace {

bool all_digits(std::string_view text) {
    for (char c : text) if (c < '0' || c > '9') return false;
    return true;
}

// Precedence of two dot-separated identifiers.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a), b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // No leading zeros: the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        // Digit strings of equal length sort as text just as they do as numbers, so nothing is
        // converted and no length can overflow.
        return a.compare(b) <=> 0;
    }
    // A number ranks below a word: 1.0.0-1 comes before 1.0.0-alpha.
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Cuts the first identifier off text: "a.b.c" returns "a" and leaves "b.c".
std::string_view next_identifier(std::string_view& text) {
    const std::size_t dot = text.find('.');
    const std::string_view head = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    return head;
}

}  // namespace

std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b) {
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // empty ranks highest
    std::string_view left = a.text, right = b.text;
    while (!left.empty() && !right.empty()) {
        const auto order = compare_identifier(next_identifier(left), next_identifier(right));
        if (order != 0) return order;
    }
    // All shared identifiers are equal, so the one with more left is greater: "alpha" comes before
    // "alpha.1".
    return !left.empty() <=> !right.empty();
}

// Build metadata is left out, so versions that compare equal here can still differ as text.
std::strong_ordering precedence(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major <=> b.major;
    if (a.minor != b.minor) return a.minor <=> b.minor;
    if (a.patch != b.patch) return a.patch <=> b.patch;
    return a.pre <=> b.pre;
}

std::string Version::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) text += "-" + pre.text;
    if (!build.empty()) text += "+" + build;
    return text;
}

namespace {

// Position names the number just read: "1x" gives "unexpected character 'x' after major version
// number".
std::expected<std::string_view, Reason> dot(std::string_view input, Position position) {
    if (input.starts_with('.')) return input.substr(1);
    if (!input.empty()) return std::unexpected(unexpected_char_after(position, input));
    return std::unexpected(unexpected_end(position));
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
    if (text.empty()) return std::unexpected("empty string, expected a semver version");
    Version version;
    // Moved on before each number is read, because the fault texts name it.
    Position position = Position::Major;
    DRUVANTA_TRY_ASSIGN(const auto major, numeric_identifier(text, position));
    DRUVANTA_TRY_ASSIGN(const auto after_major, dot(major.rest, position));
    position = Position::Minor;
    DRUVANTA_TRY_ASSIGN(const auto minor, numeric_identifier(after_major, position));
    DRUVANTA_TRY_ASSIGN(const auto after_minor, dot(minor.rest, position));
    position = Position::Patch;
    DRUVANTA_TRY_ASSIGN(const auto patch, numeric_identifier(after_minor, position));
    version.major = major.value;
    version.minor = minor.value;
    version.patch = patch.value;
    // Position is passed by reference and moves to the last part found, so the check below names
    // the right one: "1.2.3-rc_1" fails on '_' after the pre-release identifier.
    DRUVANTA_TRY_ASSIGN(const auto suffixes, pre_release_and_build(patch.rest, position));
    version.pre.text = suffixes.pre;
    version.build = suffixes.build;
    const std::string_view remaining = suffixes.rest;
    if (!remaining.empty()) return std::unexpected(unexpected_char_after(position, remaining));
    return version;
}

}  // namespace druvanta
