/*
 * Reads and writes the marker files that name a component's active and previous versions. The work
 * is done on a component path below a ConfinedDirectory; the overloads for a plain directory open
 * it as the confined one and pass an empty component path.
 */
#include "druvanta/markers.hpp"

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "file_system.hpp"
#include "markers_below.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

// Markers are tiny; anything longer is not a version text.
constexpr std::size_t kMarkerLimit = 64 * 1024;

}  // namespace

// A failed read, invalid UTF-8, blank text and a refused name give the same empty answer, so
// callers can't tell a damaged marker from a missing one. Whitespace goes before the name check:
// "1.2.0" with a line break after it still reads as 1.2.0.
std::optional<std::string> read_marker(ConfinedDirectory& tree, const fs::path& component, std::string_view marker_name) {
    const auto content = tree.read_small_regular_file(component / marker_name, kMarkerLimit);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*content);
    // A text that no install could have written ("../x", a control character) names nothing.
    if (trimmed.empty() || !check_version_name(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

Result<void> write_marker(ConfinedDirectory& tree, const fs::path& component, std::string_view marker_name,
                          std::string_view version) {
    return tree.replace_file_atomically(component / marker_name, version, file_system::temporary_suffix());
}

Result<void> activate_version(ConfinedDirectory& tree, const fs::path& component, std::string_view version) {
    const auto current = read_marker(tree, component, "active");
    // Written before active, so that a failure here leaves the old version active. Activating the
    // active version again must not touch previous, which would then name that same version: with
    // active 1.1 and previous 1.0, activating 1.2 makes previous 1.1, while activating 1.1 keeps
    // 1.0.
    if (current && *current != version) DRUVANTA_TRY(write_marker(tree, component, "previous", *current));
    return write_marker(tree, component, "active", version);
}

std::optional<std::string> read_marker(const fs::path& component_dir, std::string_view marker_name) {
    auto component = ConfinedDirectory::open(component_dir);
    if (!component) return std::nullopt;
    return read_marker(*component, fs::path(), marker_name);
}

std::optional<std::string> active_version(const fs::path& component_dir) { return read_marker(component_dir, "active"); }

std::optional<std::string> previous_version(const fs::path& component_dir) {
    return read_marker(component_dir, "previous");
}

Result<void> write_marker(const fs::path& component_dir, std::string_view marker_name, std::string_view version) {
    // A directory that can't be opened is an error for a write, where read_marker just answers
    // nothing.
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory component, ConfinedDirectory::open(component_dir));
    return write_marker(component, fs::path(), marker_name, version);
}

Result<void> activate_version(const fs::path& component_dir, std::string_view version) {
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory component, ConfinedDirectory::open(component_dir));
    return activate_version(component, fs::path(), version);
}

}  // namespace druvanta
