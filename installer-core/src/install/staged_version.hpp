#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Where an engine version is unpacked before it replaces its version directory. Both paths
// lie on the version directory's file system so that the swap is made of renames: in tmp/
// normally, in the component directory when a person moved that to another disk.
struct StagedVersion {
    std::filesystem::path staging;   // {parent}/engine-{kind}-{version}.staging: the new content
    std::filesystem::path replaced;  // {parent}/engine-{kind}-{version}.replaced: the old one, set aside
    std::filesystem::path version_dir;
};

// The suffixes of the two names above, for the clearing of leftovers.
inline constexpr std::string_view kStagingSuffix = ".staging";
inline constexpr std::string_view kReplacedSuffix = ".replaced";

// Chooses the staging place for a version of kind (creating tmp/ and the versions directory)
// and makes the staging directory new and empty. Fails with the I/O error. Blocking.
[[nodiscard]] Result<StagedVersion> begin_staging(const std::filesystem::path& root, std::string_view kind,
                                                  std::string_view version);

// Puts the staged content in place of the version directory. Where the system can exchange two
// directories atomically, that is one step and the old content is deleted from the staging
// place. Otherwise the old directory is renamed aside, the staged one renamed in, the old one
// deleted: until the second rename the old directory stays whole; if that rename fails, the
// old one is moved back, and a kill between the two is repaired by the next operation. Blocking.
[[nodiscard]] Result<void> swap_in(const StagedVersion& staged);

}  // namespace druvanta
