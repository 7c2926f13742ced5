#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// One file of the release directory as the server sends it.
struct ReleaseFile {
    std::filesystem::path path;  // inside the release directory
    std::string content_type;
};

// Maps a decoded request path ("/releases/runtime/latest/manifest.json") to a file of the
// release directory: every segment is a plain name (not empty, not "." or "..", no '\\' and no
// NUL), so no request reaches outside it. A ".json" file is application/json, a ".zip"
// application/zip, anything else application/octet-stream. Pure: does not look at the disk,
// so a mapped file may be missing or a directory.
std::optional<ReleaseFile> release_file(const std::filesystem::path& release_dir, std::string_view request_path);

}  // namespace devserver
