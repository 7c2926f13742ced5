/*
 * Walks the text from the front, copying or escaping one code point per turn until nothing is
 * left.
 */
#include "printable.hpp"

#include <cstdio>

#include "druvanta/text.hpp"

namespace druvanta::cli {

namespace {

void append_escape(std::string& out, const char* form, unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, form, value);
    out += buffer;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const auto point = first_code_point(text);
        if (!point) {
            append_escape(out, "\\x{%x}", static_cast<unsigned char>(text.front()));
            // Dropping a single byte lets decoding resume at the very next one.
            text.remove_prefix(1);
            continue;
        }
        const char32_t c = point->value;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) append_escape(out, "\\u{%x}", static_cast<unsigned>(c));
        else out.append(text.substr(0, point->length));
        text.remove_prefix(point->length);
    }
    return out;
}

}  // namespace druvanta::cli
