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

}  // namespace druvanta
