#include "druvanta/markers.hpp"

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "file_system.hpp"

namespace druvanta {

namespace {

// Markers are tiny; anything longer is not a version text.
constexpr std::size_t kMarkerLimit = 64 * 1024;

}  // namespace

std::optional<std::string> read_marker(const std::filesystem::path& component_dir, std::string_view marker_name) {
    const auto content = file_system::read_small_regular_file(component_dir / marker_name, kMarkerLimit);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*content);
    // A text that no install could have written ("../x", a control character) names nothing.
    if (trimmed.empty() || !check_version_name(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> active_version(const std::filesystem::path& component_dir) {
    return read_marker(component_dir, "active");
}

std::optional<std::string> previous_version(const std::filesystem::path& component_dir) {
    return read_marker(component_dir, "previous");
}

Result<void> write_marker(const std::filesystem::path& component_dir, std::string_view marker_name,
                          std::string_view version) {
    return file_system::replace_file_atomically(component_dir / marker_name, version, file_system::temporary_suffix());
}

Result<void> activate_version(const std::filesystem::path& component_dir, std::string_view version) {
    const auto current = active_version(component_dir);
    if (current && *current != version) DRUVANTA_TRY(write_marker(component_dir, "previous", *current));
    return write_marker(component_dir, "active", version);
}

}  // namespace druvanta
