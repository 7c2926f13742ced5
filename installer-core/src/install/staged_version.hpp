#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"
#include "confined_directory.hpp"

namespace druvanta {

// Where an engine version is unpacked before it replaces its version directory. Both paths
// lie on the version directory's file system so that the swap is made of renames: in tmp/
// normally, in the component directory when a person moved that to another disk. Every path is
// relative to the install root and is reached only through the root held open.
struct StagedVersion {
    std::filesystem::path staging;   // {parent}/engine-{kind}-{version}.staging: the new content
    std::filesystem::path replaced;  // {parent}/engine-{kind}-{version}.replaced: the old one, set aside
    std::filesystem::path version_dir;
    EntryIdentity identity;          // of the staging directory this install made
    // The directories made for this install alone (engine/, its kind, versions/), outermost
    // first: a failed install removes them again while they are empty.
    std::vector<std::filesystem::path> created;
};

// The suffixes of the two names above, for the clearing of leftovers.
inline constexpr std::string_view kStagingSuffix = ".staging";
inline constexpr std::string_view kReplacedSuffix = ".replaced";

// Chooses the staging place for a version of kind below tree (creating tmp/ and the versions
// directory), makes the staging directory new and empty and answers it held open: the unpack
// writes into that directory whatever later takes its name. Fills staged as it goes, so that
// abandon_staging undoes what was made even when this fails. Fails with the I/O error. Blocking.
[[nodiscard]] Result<ConfinedDirectory> begin_staging(ConfinedDirectory& tree, std::string_view kind,
                                                      std::string_view version, StagedVersion& staged);

// Puts the staged content in place of the version directory. Where the system can exchange two
// directories atomically, that is one step and the old content is deleted from the staging
// place. Otherwise the old directory is renamed aside, the staged one renamed in, the old one
// deleted: until the second rename the old directory stays whole; if that rename fails, the
// old one is moved back, and a kill between the two is repaired by the next operation. Only the
// directory this install made is moved in: anything else found at the staging name (a link, or
// another directory) is refused, and what a rename moved in is moved back. Blocking.
[[nodiscard]] Result<void> swap_in(ConfinedDirectory& tree, const StagedVersion& staged);

// Removes what begin_staging made and the swap left: the staging directory (links in it as links)
// and, when failed, the directories made for this install alone that are still empty. Never fails.
void end_staging(ConfinedDirectory& tree, const StagedVersion& staged, bool failed);

}  // namespace druvanta
