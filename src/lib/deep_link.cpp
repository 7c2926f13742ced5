/*
 * Decides whether a text is an acceptable link of a given scheme, and picks the first such link
 * from the command-line arguments.
 */
#include "deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "druvanta/text.hpp"

namespace druvanta {

namespace {

// Covers U+0000 to U+001F and U+007F to U+009F; U+00A0 is the first accepted again.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

bool is_deep_link(std::string_view text, std::string_view scheme) {
    // The size test comes before the index, which keeps text[scheme.size()] in bounds. With scheme
    // "abc", "abc" is refused and "abc:" passes.
    if (text.size() > kMaxDeepLinkBytes || text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
    const bool same = std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
        // std::tolower is undefined for negative values, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    if (!same) return false;
    // A sequence that is not UTF-8 has no first code point: refused with the control characters.
    for (std::string_view rest = text; !rest.empty();) {
        const auto point = first_code_point(rest);
        if (!point || is_control(point->value)) return false;
        rest.remove_prefix(point->length);
    }
    return true;
}

std::optional<std::string> deep_link_from_arguments(std::span<const std::string> arguments, std::string_view scheme) {
    for (const auto& argument : arguments) {
        if (is_deep_link(argument, scheme)) return argument;
    }
    return std::nullopt;
}

}  // namespace druvanta
