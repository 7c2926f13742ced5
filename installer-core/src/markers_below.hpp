#pragma once

// The marker steps of markers.hpp on a component directory below a confined directory (the
// install root, or the component itself when component is empty): no step passes through a
// link, so a component directory swapped for one never leads a marker write elsewhere.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/installer_error.hpp"
#include "confined_directory.hpp"

namespace druvanta {

std::optional<std::string> read_marker(ConfinedDirectory& tree, const std::filesystem::path& component,
                                       std::string_view marker_name);
[[nodiscard]] Result<void> write_marker(ConfinedDirectory& tree, const std::filesystem::path& component,
                                        std::string_view marker_name, std::string_view version);
[[nodiscard]] Result<void> activate_version(ConfinedDirectory& tree, const std::filesystem::path& component,
                                            std::string_view version);

}  // namespace druvanta
