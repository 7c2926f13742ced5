#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace druvanta {

// Compact JSON output with standard escaping, written piece by piece. The caller keeps the
// structure well-formed; the writer places the commas.
class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    JsonWriter& optional_string(const std::optional<std::string>& text);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // The shortest decimal text that reads back as the same double, always with a fraction or
    // exponent (0 is 0.0, 100 is 100.0); a value that is not finite is written as null.
    JsonWriter& number(double value);

    const std::string& text() const { return m_text; }
    std::string take() { return std::move(m_text); }

private:
    void separate();
    std::string m_text;
    bool m_need_comma = false;
};

// A text as one JSON string literal.
std::string json_string(std::string_view text);

}  // namespace druvanta
