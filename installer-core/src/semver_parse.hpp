#pragma once

// The pieces shared by the version and the requirement parsers.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace druvanta::semver_detail {

enum class Position { Major, Minor, Patch, Pre, Build };

std::string_view position_name(Position position);

// A failure: the reason text. Helpers build the texts of the reason table.
using Reason = std::string;
Reason unexpected_end(Position position);
Reason unexpected_char(Position position, std::string_view rest);
Reason unexpected_char_after(Position position, std::string_view rest);
Reason expected_comma(Position position, std::string_view rest);
Reason empty_segment(Position position);

struct Number { std::uint64_t value; std::string_view rest; };
// A decimal number without leading zeros that fits in 64 bits.
std::expected<Number, Reason> numeric_identifier(std::string_view input, Position position);

struct Identifier { std::string_view text; std::string_view rest; };
// Dot-separated alphanumeric identifiers; empty when input does not start with one.
std::expected<Identifier, Reason> identifier(std::string_view input, Position position);

struct Suffixes { std::string_view pre; std::string_view build; std::string_view rest; };
// After a patch number: an optional "-" pre-release part, then an optional "+" build part.
// position becomes the part read last (unchanged when there is neither).
std::expected<Suffixes, Reason> pre_release_and_build(std::string_view input, Position& position);

// The first character of text rendered as a quoted character literal ('x', '\n', '\u{7f}').
std::string quoted_char(std::string_view text);
// The first character of text as it stands (its UTF-8 bytes).
std::string first_char(std::string_view text);

}  // namespace druvanta::semver_detail
