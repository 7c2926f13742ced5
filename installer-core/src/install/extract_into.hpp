#pragma once

#include <filesystem>

#include "druvanta/disk_space.hpp"
#include "druvanta/installer_error.hpp"
#include "confined_directory.hpp"
#include "file_system.hpp"

namespace druvanta {

// extract_archive (install.hpp) of the archive file open as archive, read through it alone
// (never by a name, which another file may have taken), into destination. Blocking.
[[nodiscard]] Result<void> extract_archive(file_system::InputFile& archive, const std::filesystem::path& destination,
                                           const DiskSpace& space);
// As above, into the directory held open as destination, which where names for the free-space
// measure only: every entry goes through destination, so the unpack stays in that directory
// whatever later takes its name. Blocking.
[[nodiscard]] Result<void> extract_archive(file_system::InputFile& archive, ConfinedDirectory destination,
                                           const std::filesystem::path& where, const DiskSpace& space);

}  // namespace druvanta
