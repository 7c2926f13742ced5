/*
 * Converts between UTF-8 text and filesystem paths, by way of UTF-16 on Windows and with the bytes
 * unchanged on other platforms.
 */
#include "druvanta/utf8_path.hpp"

#include "druvanta/utf16.hpp"

namespace druvanta {

std::filesystem::path utf8_path(std::string_view text) {
#if defined(_WIN32)
    return std::filesystem::path(utf16_from_utf8(text));
#else
    return std::filesystem::path(text);
#endif
}

std::string path_utf8(const std::filesystem::path& path) {
#if defined(_WIN32)
    return utf8_from_utf16(path.native());
#else
    return path.native();
#endif
}

}  // namespace druvanta
