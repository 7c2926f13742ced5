/*
 * Checks, decodes, trims and classifies UTF-8 text, and renders bytes as hex. One scanner,
 * scan_sequence, decides what counts as a well-formed character; validation, lossy decoding and
 * first_code_point all rest on it, so they agree on where each sequence ends. Trimming in turn
 * works on first_code_point, and the two character classes are looked up by binary search in
 * sorted range tables.
 */
#include "druvanta/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace druvanta {

namespace {

// For an invalid sequence, length is the number of bytes to skip. It is at least 1, which keeps
// the loops below moving.
struct Sequence { std::size_t length; bool valid; };

// The sequence at the start of bytes: a well-formed character, or the maximal prefix of one
// that is ill-formed (which a lossy decoding replaces by a single U+FFFD).
Sequence scan_sequence(std::string_view bytes) {
    // The unsigned cast matters: with a signed char, bytes from 0x80 up would compare as negative.
    // The view must not be empty, since b(0) is read at once.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) return {1, true};
    std::size_t length;
    // Bounds for the second byte only. The narrowed ones refuse overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) { length = 3; low = 0xA0; }
    else if (lead == 0xED) { length = 3; high = 0x9F; }
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) { length = 4; low = 0x90; }
    else if (lead == 0xF4) { length = 4; high = 0x8F; }
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return {1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        // The offending byte is not counted, so it starts the next sequence: E2 82 41 gives {2,
        // false}, and the 41 is then read as "A".
        if (i >= bytes.size() || b(i) < lo || b(i) > hi) return {i, false};
    }
    return {length, true};
}

bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // Stops at U+200A, so the zero-width space U+200B is not trimmed.
        return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Sequence sequence = scan_sequence(bytes);
        if (!sequence.valid) return false;
        bytes.remove_prefix(sequence.length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first guess: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence sequence = scan_sequence(bytes);
        if (sequence.valid) out.append(bytes.substr(0, sequence.length));
        else out += "\xEF\xBF\xBD";
        bytes.remove_prefix(sequence.length);
    }
    return out;
}

// None for empty text and for an ill-formed start alike; callers that loop on it stop at either.
std::optional<CodePoint> first_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const Sequence sequence = scan_sequence(text);
    if (!sequence.valid) return std::nullopt;
    const std::size_t length = sequence.length;
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    char32_t value;
    switch (length) {
    case 1: value = b(0); break;
    case 2: value = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC, the euro sign. The scan has already checked
    // the bytes, so masking off the marker bits is enough.
    case 3: value = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default:
        value = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
    return CodePoint{value, length};
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Taken as unsigned so that the shift yields an index from 0 to 15: 0xAF becomes "af".
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    while (auto cp = first_code_point(text)) {
        if (!is_white_space(cp->value)) break;
        text.remove_prefix(cp->length);
    }
    // Walk back to the start of the last code point: continuation bytes are 10xxxxxx.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto cp = first_code_point(text.substr(start));
        // Ill-formed bytes at the end stop the trimming. For U+3000 (E3 80 80) the walk goes back
        // two bytes and all three are dropped.
        if (!cp || !is_white_space(cp->value)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

namespace {

// The Unicode format characters (general category Cf, Unicode 15): bidirectional controls,
// zero-width characters, the byte-order mark and the like. Invisible, or reordering the text
// around them, they would let a version text show as another.
constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormatCharacters = {{
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
    {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// Default_Ignorable_Code_Point (Unicode 15, DerivedCoreProperties.txt), ranges merged.
constexpr std::array<std::pair<char32_t, char32_t>, 17> kDefaultIgnorable = {{
    {0xAD, 0xAD},       {0x34F, 0x34F},     {0x61C, 0x61C},   {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

// Whether c lies in one of the sorted, disjoint ranges.
template <std::size_t N>
bool in_ranges(const std::array<std::pair<char32_t, char32_t>, N>& ranges, char32_t c) {
    // Finds the first range starting beyond c, so only the one before it can hold c. For 0x601
    // that is 0x600 to 0x605, a hit; for 0x20 there is none before. Tables must stay sorted and
    // disjoint.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                        [](char32_t value, const auto& range) { return value < range.first; });
    return after != ranges.begin() && c <= std::prev(after)->second;
}

}  // namespace

bool is_format_character(char32_t c) { return in_ranges(kFormatCharacters, c); }

bool is_default_ignorable(char32_t c) { return in_ranges(kDefaultIgnorable, c); }

}  // namespace druvanta
