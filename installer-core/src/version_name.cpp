#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "windows_file_names.hpp"

namespace druvanta {

namespace {

// U+2800, the blank braille pattern: not ignorable, yet it shows as an empty cell.
constexpr char32_t kBrailleBlank = 0x2800;

// Format characters reorder or hide text; default-ignorable ones and the braille blank show as
// nothing. Either would let a version text look like another. The text must be valid UTF-8.
bool has_invisible_character(std::string_view text) {
    while (!text.empty()) {
        const auto point = first_code_point(text);
        if (!point) return false;
        if (is_format_character(point->value) || is_default_ignorable(point->value) || point->value == kBrailleBlank) {
            return true;
        }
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
    // Every platform keeps to the names Windows can hold as written: the same release names
    // its version directories on each, and Windows would strip a trailing dot ("0.9.0." made
    // "0.9.0"), open a device ("nul") or an alternate data stream (":") instead.
    const bool usable = version != "." && version != ".." && windows_keeps_file_name(version) &&
                        is_valid_utf8(version) && trim_unicode_whitespace(version).size() == version.size() &&
                        !has_control_character(version) && !has_invisible_character(version);
    if (!usable) {
        return std::unexpected(InstallerError::bad_manifest("version " + quoted(version) +
                                                            " cannot be used as a directory name"));
    }
    return {};
}

}  // namespace druvanta
