/*
 * Scans the pieces of a version text and words the faults found there. The scanners read from the
 * front of their input and return what they took together with the unread rest, or a Reason naming
 * the Position at fault. The texts they return are views into the input, which must outlive them.
 * pre_release_and_build runs identifier once for each suffix present.
 */
#include "semver_parse.hpp"

#include <cstdio>

#include "druvanta/installer_error.hpp"
#include "druvanta/text.hpp"

namespace druvanta::semver_detail {

std::string_view position_name(Position position) {
    switch (position) {
    case Position::Major: return "major version number";
    case Position::Minor: return "minor version number";
    case Position::Patch: return "patch version number";
    case Position::Pre: return "pre-release identifier";
    case Position::Build: return "build metadata";
    }
    return "";
}

std::string first_char(std::string_view text) {
    const auto cp = first_code_point(text);
    return std::string(text.substr(0, cp ? cp->length : 1));
}

std::string quoted_char(std::string_view text) {
    const auto cp = first_code_point(text);
    const char32_t c = cp ? cp->value : static_cast<unsigned char>(text.front());
    switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\0': return "'\\0'";
    default: break;
    }
    // A format or default-ignorable character (a bidirectional control turns the rest of the
    // line around) is shown as its code, as a control character is.
    if (c < 0x20 || c == 0x7f || !cp || is_format_character(c) || is_default_ignorable(c)) {
        // Room for the longest case: eight hex digits, six characters around them and the NUL make
        // 15.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "'\\u{%x}'", static_cast<unsigned>(c));
        return buffer;
    }
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the concatenation at -O3.
    std::string quoted = "'";
    quoted += first_char(text);
    quoted += '\'';
    return quoted;
}

Reason unexpected_end(Position position) {
    return "unexpected end of input while parsing " + std::string(position_name(position));
}
Reason unexpected_char(Position position, std::string_view rest) {
    return "unexpected character " + quoted_char(rest) + " while parsing " + std::string(position_name(position));
}
Reason unexpected_char_after(Position position, std::string_view rest) {
    return "unexpected character " + quoted_char(rest) + " after " + std::string(position_name(position));
}
Reason expected_comma(Position position, std::string_view rest) {
    return "expected comma after " + std::string(position_name(position)) + ", found " + quoted_char(rest);
}
Reason empty_segment(Position position) {
    return "empty identifier segment in " + std::string(position_name(position));
}

std::expected<Number, Reason> numeric_identifier(std::string_view input, Position position) {
    std::uint64_t value = 0;
    std::size_t length = 0;
    while (length < input.size() && input[length] >= '0' && input[length] <= '9') {
        // A value still 0 after a digit means that the first digit was 0: "0" passes, "01" fails
        // at its second digit and "10" is fine.
        if (value == 0 && length > 0) {
            return std::unexpected("invalid leading zero in " + std::string(position_name(position)));
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(input[length] - '0');
        // Tested before multiplying, as the product could wrap. With value 1844674407370955161 the
        // digit 5 still fits and gives the maximum, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::unexpected("value of " + std::string(position_name(position)) + " exceeds u64::MAX");
        }
        value = value * 10 + digit;
        ++length;
    }
    if (length > 0) return Number{value, input.substr(length)};
    if (!input.empty()) return std::unexpected(unexpected_char(position, input));
    return std::unexpected(unexpected_end(position));
}

std::expected<Identifier, Reason> identifier(std::string_view input, Position position) {
    // Length of the finished segments with their dots, and so also the index where the current
    // segment starts.
    std::size_t accumulated = 0;
    std::size_t segment = 0;
    bool segment_has_nondigit = false;
    for (;;) {
        const std::size_t at = accumulated + segment;
        const char c = at < input.size() ? input[at] : '\0';
        const bool in_input = at < input.size();
        if (in_input && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) {
            ++segment;
            segment_has_nondigit = true;
        } else if (in_input && c >= '0' && c <= '9') {
            ++segment;
        } else {
            const bool dot = in_input && c == '.';
            if (segment == 0) {
                // Finding no identifier at all is no fault here and leaves the decision to the
                // caller. An empty segment beside a dot is one, as in ".a", "a..b" or "a.".
                if (accumulated == 0 && !dot) return Identifier{"", input};
                return std::unexpected(empty_segment(position));
            }
            // Leading zeros are refused in numeric pre-release segments: "01" fails, while "0" and
            // "0a" pass. Build metadata may hold "01".
            if (position == Position::Pre && segment > 1 && !segment_has_nondigit && input[accumulated] == '0') {
                return std::unexpected("invalid leading zero in " + std::string(position_name(position)));
            }
            accumulated += segment;
            // For "rc.1+b5" accumulated goes 2, 3, 4, which gives the text "rc.1" and the rest
            // "+b5".
            if (!dot) return Identifier{input.substr(0, accumulated), input.substr(accumulated)};
            ++accumulated;
            segment = 0;
            segment_has_nondigit = false;
        }
    }
}

std::expected<Suffixes, Reason> pre_release_and_build(std::string_view input, Position& position) {
    Suffixes suffixes{{}, {}, input};
    const auto part = [&](char sign, Position part_position, std::string_view& into) -> std::expected<void, Reason> {
        // A suffix that is absent is no fault, and position then stays where it was.
        if (!suffixes.rest.starts_with(sign)) return {};
        position = part_position;
        DRUVANTA_TRY_ASSIGN(const auto read, identifier(suffixes.rest.substr(1), position));
        // A sign with nothing valid after it, as in "1.0.0-", is refused here because identifier
        // lets it through.
        if (read.text.empty()) return std::unexpected(empty_segment(position));
        into = read.text;
        suffixes.rest = read.rest;
        return {};
    };
    // The pre-release must be tried first. After a '+', a '-' is an ordinary identifier character,
    // so "+a-b" is the build "a-b".
    DRUVANTA_TRY(part('-', Position::Pre, suffixes.pre));
    DRUVANTA_TRY(part('+', Position::Build, suffixes.build));
    return suffixes;
}

}  // namespace druvanta::semver_detail
