#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace druvanta {

// The components of an archive entry's name below the destination, or none when the name is
// unsafe: a NUL, a root, drive or share prefix, or a ".." that climbs above the start. Both
// "/" and "\" separate; "." is dropped and ".." removes the component before it.
std::optional<std::vector<std::string>> entry_components(std::string_view name);

// Where an entry of that name lies below root, or none when the name is unsafe or names root itself.
std::optional<std::filesystem::path> entry_destination(const std::filesystem::path& root, std::string_view name);

// Whether an entry's name names a directory: it ends with a separator.
bool is_directory_name(std::string_view name);

// Whether a link target, taken from the link's own directory, is absolute or climbs above it.
bool link_target_escapes(std::string_view target);

}  // namespace druvanta
