/*
 * Writes JSON straight into m_text, piece by piece. One flag, m_need_comma, serves the whole
 * nesting: a value sets it, an opening bracket or a key clears it, and a closing bracket sets it
 * again for the next sibling. Nothing checks the nesting, so the caller must balance begin and end
 * calls and write one value after each key.
 */
#include "druvanta/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace druvanta {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void JsonWriter::separate() {
    if (m_need_comma) m_text += ',';
    m_need_comma = true;
}

JsonWriter& JsonWriter::begin_object() { separate(); m_text += '{'; m_need_comma = false; return *this; }
JsonWriter& JsonWriter::end_object() { m_text += '}'; m_need_comma = true; return *this; }
JsonWriter& JsonWriter::begin_array() { separate(); m_text += '['; m_need_comma = false; return *this; }
JsonWriter& JsonWriter::end_array() { m_text += ']'; m_need_comma = true; return *this; }

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    m_text += json_string(name);
    m_text += ':';
    m_need_comma = false;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) { separate(); m_text += json_string(text); return *this; }

JsonWriter& JsonWriter::optional_string(const std::optional<std::string>& text) {
    return text ? string(*text) : null();
}

JsonWriter& JsonWriter::boolean(bool value) { separate(); m_text += value ? "true" : "false"; return *this; }
JsonWriter& JsonWriter::null() { separate(); m_text += "null"; return *this; }

JsonWriter& JsonWriter::number(double value) {
    // JSON has no NaN or infinity. This comes before separate() because null() calls it too, and a
    // second call would add a stray comma.
    if (!std::isfinite(value)) return null();
    separate();
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    m_text += digits;
    // Keeps a whole number recognisable as floating-point: 3 is written as 3.0, while 0.5 and
    // 1e+30 stay as they are.
    if (digits.find_first_of(".eE") == std::string_view::npos) m_text += ".0";
    return *this;
}

}  // namespace druvanta
