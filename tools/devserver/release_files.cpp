/*
 * Turns a request path into a path below the release directory, checking and appending one segment
 * at a time, and takes the content type from the last one.
 */
#include "release_files.hpp"

namespace devserver {

namespace {

bool plain_segment(std::string_view segment) {
    // The explicit length 2 keeps the NUL in the search set.
    return !segment.empty() && segment != "." && segment != ".." &&
           segment.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos;
}

std::string content_type_of(std::string_view name) {
    if (name.ends_with(".json")) return "application/json";
    if (name.ends_with(".zip")) return "application/zip";
    return "application/octet-stream";
}

}  // namespace

std::optional<ReleaseFile> release_file(const std::filesystem::path& release_dir, std::string_view request_path) {
    if (!request_path.starts_with('/')) return std::nullopt;
    std::filesystem::path path = release_dir;
    std::string_view rest = request_path.substr(1);
    std::string_view segment;
    while (true) {
        const auto slash = rest.find('/');
        // Without a further slash this takes all that is left. A trailing slash leaves an empty
        // segment, so "/releases/" maps to nothing.
        segment = rest.substr(0, slash);
        if (!plain_segment(segment)) return std::nullopt;
        path /= segment;
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return ReleaseFile{std::move(path), content_type_of(segment)};
}

}  // namespace devserver
