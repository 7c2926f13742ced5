/*
 * Decides whether a name would reach the disk on Windows as written. windows_keeps_file_name
 * checks the ending and the characters, then asks is_windows_device_name about the part before the
 * first dot. It all works on bytes and calls nothing of the system.
 */
#include "windows_file_names.hpp"

#include <algorithm>
#include <array>

namespace druvanta {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// The digits Windows accepts after COM and LPT: 0-9 and the superscripts ¹ ² ³ (in UTF-8).
bool is_port_digit(std::string_view text) {
    // A superscript takes two bytes, so the whole text is compared. "COM10" leaves "10", which is
    // no port digit, and so counts as an ordinary name.
    return (text.size() == 1 && text[0] >= '0' && text[0] <= '9') || text == "\xC2\xB9" || text == "\xC2\xB2" ||
           text == "\xC2\xB3";
}

}  // namespace

bool is_windows_device_name(std::string_view name) {
    // Windows reads the part before the first dot, less trailing spaces, as the device.
    std::string_view base = name.substr(0, std::min(name.find('.'), name.size()));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::ranges::any_of(kDevices, [&](std::string_view device) { return equals_ignoring_case(base, device); })) {
        return true;
    }
    // "COM" or "LPT" alone is not a device; at least one byte must follow.
    return base.size() > 3 && (equals_ignoring_case(base.substr(0, 3), "COM") || equals_ignoring_case(base.substr(0, 3), "LPT")) &&
           is_port_digit(base.substr(3));
}

bool windows_keeps_file_name(std::string_view name) {
    // The empty test comes first because back() needs a character.
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    const bool forbidden_character = std::ranges::any_of(name, [](char c) {
        // The cast keeps UTF-8 bytes from 0x80 up from turning negative, where char is signed, and
        // passing for control characters.
        return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    });
    return !forbidden_character && !is_windows_device_name(name);
}

}  // namespace druvanta
