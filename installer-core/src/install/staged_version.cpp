#include "staged_version.hpp"

#include "druvanta/layout.hpp"
#include "file_system.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<StagedVersion> begin_staging(const fs::path& root, std::string_view kind, std::string_view version) {
    const fs::path component = engine_dir(root, kind);
    const fs::path tmp = root / "tmp";
    DRUVANTA_TRY(file_system::create_directories(tmp));
    DRUVANTA_TRY(file_system::create_directories(component / "versions"));
    const fs::path parent = file_system::same_file_system(tmp, component / "versions") ? tmp : component;
    const std::string name = "engine-" + std::string(kind) + "-" + std::string(version);
    StagedVersion staged{parent / (name + std::string(kStagingSuffix)), parent / (name + std::string(kReplacedSuffix)),
                         version_dir(component, version)};
    DRUVANTA_TRY(file_system::remove_tree(staged.staging));
    DRUVANTA_TRY(file_system::create_new_directory(staged.staging));
    return staged;
}

Result<void> swap_in(const StagedVersion& staged) {
    DRUVANTA_TRY(file_system::remove_tree(staged.replaced));
    DRUVANTA_TRY_ASSIGN(const file_system::EntryKind existing, file_system::entry_kind(staged.version_dir));
    const bool had_old = existing != file_system::EntryKind::Missing;
    if (had_old) {
        // One step: there is never a moment without the version directory. The old content is
        // then in the staging place, a leftover the next operation clears if this one is killed.
        DRUVANTA_TRY_ASSIGN(const file_system::Exchange exchanged, file_system::exchange(staged.staging, staged.version_dir));
        if (exchanged == file_system::Exchange::Done) {
            (void)file_system::remove_tree(staged.staging);
            return {};
        }
    }
    if (had_old) DRUVANTA_TRY(file_system::rename(staged.version_dir, staged.replaced));
    if (auto moved = file_system::rename(staged.staging, staged.version_dir); !moved) {
        if (had_old) (void)file_system::rename(staged.replaced, staged.version_dir);
        return moved;
    }
    // A failure here leaves only a leftover that the next operation clears.
    if (had_old) (void)file_system::remove_tree(staged.replaced);
    return {};
}

}  // namespace druvanta
