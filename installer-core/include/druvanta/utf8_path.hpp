#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths from UTF-8 text and back. A std::string handed to std::filesystem::path is taken in the
// system's narrow encoding, which on Windows (MinGW's C++ library) is not UTF-8: every version
// text, name from a listing or environment value becomes a path through here. Pure, any thread.
namespace druvanta {

std::filesystem::path utf8_path(std::string_view text);

// The path as UTF-8 text; on Windows an unpaired surrogate in a name becomes U+FFFD.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace druvanta
