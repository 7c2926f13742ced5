#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// One file of the development dashboard as the server sends it.
struct DashboardFile {
    std::filesystem::path path;  // inside the dashboard directory
    std::string content_type;
};

// Maps a request path to a file of the dashboard directory: "/dashboard" and "/dashboard/" are
// its index.html; "/dashboard/NAME" is the file NAME when NAME is one plain file name (letters,
// digits, '_', '-', one '.') whose extension has a content type (html, css, js, svg, png).
// Anything else, including any path that could climb out of the directory, maps to nothing.
// Pure: does not look at the disk, so a mapped file may still be missing.
std::optional<DashboardFile> dashboard_file(const std::filesystem::path& dashboard_dir,
                                            std::string_view request_path);

}  // namespace devserver
