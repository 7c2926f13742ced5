#pragma once

#include <filesystem>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Deletes the component directory with everything in it: links are removed as links, never
// followed; read-only files are removed. A missing directory is success. On failure what was
// deleted stays deleted and the I/O error names the step that failed. Blocking.
[[nodiscard]] Result<void> remove_component(const std::filesystem::path& component_dir);

// Deletes a directory tree as remove_component does; a missing path is success. Unlike
// remove_component, a path whose metadata cannot be read is an I/O error. Blocking.
[[nodiscard]] Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace druvanta
