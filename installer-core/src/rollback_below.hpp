#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "druvanta/installer_error.hpp"
#include "confined_directory.hpp"

namespace druvanta {

// roll_back (rollback.hpp) on the component held open as component, which component_dir names:
// the markers are read and written only through it.
[[nodiscard]] Result<std::optional<std::string>> roll_back(ConfinedDirectory& component,
                                                           const std::filesystem::path& component_dir);

}  // namespace druvanta
