/*
 * Parses requirement text such as ">=1.2, <2" and tests versions against it. parse_requirement
 * goes from comma to comma, and read_comparator takes one piece at a time: an operator, up to
 * three numbers and perhaps a pre-release, handing back the unread rest.
 * VersionRequirement::matches then wants every comparator to hold, with matches_comparator picking
 * the rule by operator. Numbers left out stay empty optionals, and each rule decides what an empty
 * one means.
 */
#include "druvanta/semver.hpp"

#include "semver_parse.hpp"

namespace druvanta {

using namespace semver_detail;

namespace {

constexpr std::size_t kMaxComparators = 32;

std::string_view skip_spaces(std::string_view text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    return text;
}

// The wildcard character at the start of text, if any.
std::optional<char> wildcard(std::string_view text) {
    if (!text.empty() && (text.front() == '*' || text.front() == 'x' || text.front() == 'X')) return text.front();
    return std::nullopt;
}

std::string wildcard_not_alone(char c) {
    return std::string("wildcard req (") + c + ") must be the only comparator in the version req";
}
constexpr const char* kUnexpectedAfterWildcard = "unexpected character after wildcard in version req";

// Position is the last number reached, which the missing-comma error reports. The rest is a view
// into the caller's text, so that text must outlive it.
struct ParsedComparator { Comparator comparator; Position position; std::string_view rest; };

// The two-character operators are tried first; otherwise ">=1" would be read as ">" with "=1" left
// over. No operator means caret.
std::pair<Op, std::string_view> read_op(std::string_view text) {
    if (text.starts_with(">=")) return {Op::GreaterEq, text.substr(2)};
    if (text.starts_with("<=")) return {Op::LessEq, text.substr(2)};
    if (text.starts_with('=')) return {Op::Exact, text.substr(1)};
    if (text.starts_with('>')) return {Op::Greater, text.substr(1)};
    if (text.starts_with('<')) return {Op::Less, text.substr(1)};
    if (text.starts_with('~')) return {Op::Tilde, text.substr(1)};
    if (text.starts_with('^')) return {Op::Caret, text.substr(1)};
    return {Op::Caret, text};
}

std::expected<ParsedComparator, Reason> read_comparator(std::string_view input) {
    auto [op, text] = read_op(input);
    // Equal sizes show that read_op removed nothing. Only then may a wildcard replace the
    // operator: "1.*" becomes Op::Wildcard, while "~1.*" stays a tilde.
    const bool default_op = text.size() == input.size();
    text = skip_spaces(text);

    Position position = Position::Major;
    DRUVANTA_TRY_ASSIGN(const auto major, numeric_identifier(text, position));
    Comparator comparator{op, major.value, std::nullopt, std::nullopt, {}};
    text = major.rest;

    bool minor_wildcard = false;
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        position = Position::Minor;
        if (wildcard(text)) {
            // Remembered for the patch: "1.*.*" is accepted, but "1.*.3" is refused.
            minor_wildcard = true;
            if (default_op) comparator.op = Op::Wildcard;
            text.remove_prefix(1);
        } else {
            DRUVANTA_TRY_ASSIGN(const auto minor, numeric_identifier(text, position));
            comparator.minor = minor.value;
            text = minor.rest;
        }
    }
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        position = Position::Patch;
        if (wildcard(text)) {
            if (default_op) comparator.op = Op::Wildcard;
            text.remove_prefix(1);
        } else if (minor_wildcard) {
            return std::unexpected(kUnexpectedAfterWildcard);
        } else {
            DRUVANTA_TRY_ASSIGN(const auto patch, numeric_identifier(text, position));
            comparator.patch = patch.value;
            text = patch.rest;
        }
    }
    // Suffixes are read only after all three numbers. In "1.2-rc" the "-rc" stays in the rest and
    // ends as a missing-comma error.
    if (comparator.patch) {
        // Build metadata is accepted and ignored.
        DRUVANTA_TRY_ASSIGN(const auto suffixes, pre_release_and_build(text, position));
        comparator.pre.text = suffixes.pre;
        text = suffixes.rest;
    }
    return ParsedComparator{comparator, position, skip_spaces(text)};
}

bool matches_exact(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return false;
    return v.pre == c.pre;
}

// A number left out covers its whole range, so nothing inside that range is greater: ">1.2"
// refuses 1.2.7 and takes 1.3.0.
bool matches_greater(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major > c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor > *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch > *c.patch;
    return v.pre > c.pre;
}

// The mirror of matches_greater: "<1.2" refuses 1.2.0 and takes 1.1.9.
bool matches_less(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major < c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor < *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch < *c.patch;
    return v.pre < c.pre;
}

// With a patch given, only the patch may rise: "~1.2.3" takes 1.2.9 but not 1.3.0. "~1" takes any
// release with major 1.
bool matches_tilde(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
    return v.pre >= c.pre;
}

// The leftmost non-zero number is fixed and what follows may only rise: "^1.2.3" takes 1.3.0 but
// not 1.2.2, "^0.2.3" takes 0.2.4 but not 0.3.0, and "^0.0.3" takes no release but 0.0.3. Without
// a patch, "^1.2" takes 1.2.0 and up within major 1, while "^0.2" stays within 0.2.
bool matches_caret(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (!c.minor) return true;
    const std::uint64_t minor = *c.minor;
    if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
    const std::uint64_t patch = *c.patch;
    if (c.major > 0) {
        if (v.minor != minor) return v.minor > minor;
        if (v.patch != patch) return v.patch > patch;
    } else if (minor > 0) {
        if (v.minor != minor) return false;
        if (v.patch != patch) return v.patch > patch;
    } else if (v.minor != minor || v.patch != patch) {
        return false;
    }
    return v.pre >= c.pre;
}

bool matches_comparator(const Comparator& c, const Version& v) {
    switch (c.op) {
    case Op::Exact:
    case Op::Wildcard: return matches_exact(c, v);
    case Op::Greater: return matches_greater(c, v);
    // The exact half matters for partial versions: ">=1.2" takes 1.2.7 through matches_exact, as
    // matches_greater refuses it.
    case Op::GreaterEq: return matches_exact(c, v) || matches_greater(c, v);
    case Op::Less: return matches_less(c, v);
    case Op::LessEq: return matches_exact(c, v) || matches_less(c, v);
    case Op::Tilde: return matches_tilde(c, v);
    case Op::Caret: return matches_caret(c, v);
    }
    return false;
}

}  // namespace

bool VersionRequirement::matches(const Version& version) const {
    for (const auto& comparator : comparators) {
        if (!matches_comparator(comparator, version)) return false;
    }
    // A pre-release needs more than passing the comparisons: a comparator must have the same three
    // numbers and a pre-release of its own. ">=1.2.3-alpha" lets in 1.2.3-beta but not 1.3.0-rc.
    if (version.pre.empty()) return true;
    for (const auto& c : comparators) {
        if (c.major == version.major && c.minor == version.minor && c.patch == version.patch && !c.pre.empty()) {
            return true;
        }
    }
    return false;
}

std::expected<VersionRequirement, std::string> parse_requirement(std::string_view text) {
    text = skip_spaces(text);
    if (auto c = wildcard(text)) {
        const std::string_view rest = skip_spaces(text.substr(1));
        // With no comparators every release matches, but a pre-release does not, since no
        // comparator names it.
        if (rest.empty()) return VersionRequirement{};
        return std::unexpected(rest.starts_with(',') ? wildcard_not_alone(*c) : kUnexpectedAfterWildcard);
    }
    VersionRequirement requirement;
    for (;;) {
        auto parsed = read_comparator(text);
        if (!parsed) {
            // A lone wildcard among other comparators gets its own reason.
            if (auto c = wildcard(text)) {
                const std::string_view rest = skip_spaces(text.substr(1));
                if (rest.empty() || rest.starts_with(',')) return std::unexpected(wildcard_not_alone(*c));
            }
            return std::unexpected(parsed.error());
        }
        requirement.comparators.push_back(parsed->comparator);
        if (parsed->rest.empty()) return requirement;
        if (!parsed->rest.starts_with(',')) {
            return std::unexpected(expected_comma(parsed->position, parsed->rest));
        }
        // Tested only once a comma follows, so 32 comparators pass and the comma that announces a
        // 33rd is refused.
        if (requirement.comparators.size() == kMaxComparators) {
            return std::unexpected("excessive number of version comparators");
        }
        text = skip_spaces(parsed->rest.substr(1));
    }
}

}  // namespace druvanta
