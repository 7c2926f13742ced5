/*
 * Converts between UTF-8 and UTF-16 held in wide strings. Neither direction fails: what cannot be
 * decoded becomes U+FFFD, so a round trip restores only well-formed text.
 */
#include "druvanta/utf16.hpp"

#include "druvanta/text.hpp"

namespace druvanta {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the shortest form by range. It does not check c: the caller must have replaced lone
// surrogates and joined pairs.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring utf16_from_utf8(std::string_view text) {
    // Decoding the lossy form leaves only well-formed sequences to walk.
    const std::string valid = utf8_lossy(text);
    std::wstring out;
    // Enough for the whole result, as no character takes more UTF-16 units than UTF-8 bytes.
    out.reserve(valid.size());
    std::string_view rest = valid;
    while (!rest.empty()) {
        const auto point = first_code_point(rest);
        const char32_t c = point ? point->value : kReplacement;
        rest.remove_prefix(point ? point->length : 1);
        if (c < 0x10000) {
            out += static_cast<wchar_t>(c);
        } else {
            // U+1F600 less 0x10000 is 0xF600: the top ten bits, 0x3D, give D83D and the low ten,
            // 0x200, give DE00.
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf8_from_utf16(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the low 16 bits are a code unit, whatever the width of wchar_t.
        const char32_t unit = static_cast<char32_t>(text[i]) & 0xFFFF;
        if (is_high_surrogate(unit) && i + 1 < text.size() &&
            is_low_surrogate(static_cast<char32_t>(text[i + 1]) & 0xFFFF)) {
            // Advancing i consumes the low half, which would otherwise be read again as a lone
            // surrogate.
            const char32_t low = static_cast<char32_t>(text[++i]) & 0xFFFF;
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // Only this unit is replaced; one after an unpaired high surrogate is still read in
            // its own right.
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace druvanta
