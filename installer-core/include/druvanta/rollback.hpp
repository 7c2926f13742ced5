#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Makes the retained previous version active again and forgets it. Answers the version now
// active, or none when "previous" names no version or names one whose version directory is
// not a directory (then "previous" is kept). A failed write of "active" keeps "previous" and
// fails with the I/O error, so the record of the version to roll back to is never lost.
[[nodiscard]] Result<std::optional<std::string>> roll_back(const std::filesystem::path& component_dir);

// Deletes the component directory with everything in it: links are removed as links, never
// followed; read-only files are removed. A missing directory is success. On failure what was
// deleted stays deleted and the I/O error names the step that failed.
[[nodiscard]] Result<void> remove_component(const std::filesystem::path& component_dir);

// Deletes a directory tree as remove_component does; a missing path is success. Unlike
// remove_component, a path whose metadata cannot be read is an I/O error.
[[nodiscard]] Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace druvanta
