#include "druvanta/install.hpp"
#include "druvanta/text.hpp"

namespace druvanta {

namespace {

// The text must be valid UTF-8.
bool has_format_character(std::string_view text) {
    while (!text.empty()) {
        const auto point = first_code_point(text);
        if (!point) return false;
        if (is_format_character(point->value)) return true;
        text.remove_prefix(point->length);
    }
    return false;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

}  // namespace

Result<void> check_version_name(std::string_view version) {
    // A NUL would cut the path short at the operating system and place the files under
    // another name than the markers record; white space at either end would be trimmed off
    // by the marker reader, so the marker would name another directory than the one made.
    const bool usable = !version.empty() && version != "." && version != ".." &&
                        version.find_first_of("/\\:") == std::string_view::npos && is_valid_utf8(version) &&
                        trim_unicode_whitespace(version).size() == version.size() && !has_control_character(version) &&
                        !has_format_character(version);
    if (!usable) {
        return std::unexpected(InstallerError::bad_manifest("version " + quoted(version) +
                                                            " cannot be used as a directory name"));
    }
    return {};
}

}  // namespace druvanta
