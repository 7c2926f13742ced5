#pragma once

#include <filesystem>

#include "druvanta/disk_space.hpp"
#include "druvanta/installer_error.hpp"
#include "confined_directory.hpp"

namespace druvanta {

// extract_archive (install.hpp) into the directory held open as destination, which where names
// for the free-space measure only: every entry goes through destination, so the unpack stays in
// that directory whatever later takes its name. Blocking.
[[nodiscard]] Result<void> extract_archive(const std::filesystem::path& archive_path, ConfinedDirectory destination,
                                           const std::filesystem::path& where, const DiskSpace& space);

}  // namespace druvanta
