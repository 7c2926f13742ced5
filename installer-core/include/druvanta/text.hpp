#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace druvanta {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Leading and trailing characters with the Unicode White_Space property removed.
// The input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Whether c is a Unicode format character (general category Cf, Unicode 15): a bidirectional
// control, a zero-width character, the byte-order mark and the like.
bool is_format_character(char32_t c);

// Whether c has Unicode's Default_Ignorable_Code_Point property (Unicode 15): characters a
// renderer shows as nothing when it has no glyph for them, such as variation selectors, the
// Hangul fillers and most format characters.
bool is_default_ignorable(char32_t c);

// The bytes as lower-case hexadecimal, two digits per byte, high half first.
std::string hex_lower(std::string_view bytes);

// Decodes the code point at the start of valid UTF-8 text; returns it and its length in bytes.
struct CodePoint { char32_t value; std::size_t length; };
std::optional<CodePoint> first_code_point(std::string_view text);

}  // namespace druvanta
