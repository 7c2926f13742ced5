#include "staged_version.hpp"

#include "druvanta/layout.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;

namespace {

// What is at the staging name is not the directory this install made: someone else put it there.
InstallerError staging_replaced(const StagedVersion& staged) {
    return InstallerError::io_described(staged.staging.filename().string() + " was replaced during the install");
}

bool is_ours(ConfinedDirectory& tree, const fs::path& at, const StagedVersion& staged) {
    const auto found = tree.identity(at);
    return found && *found == staged.identity;
}

}  // namespace

Result<ConfinedDirectory> begin_staging(ConfinedDirectory& tree, std::string_view kind, std::string_view version,
                                        StagedVersion& staged) {
    const fs::path component = engine_dir(fs::path(), kind);
    const fs::path tmp = "tmp";
    DRUVANTA_TRY(tree.create_directories(tmp));
    DRUVANTA_TRY_ASSIGN(staged.created, tree.create_directories(component / "versions"));
    const auto tmp_at = tree.identity(tmp);
    const auto versions_at = tree.identity(component / "versions");
    const bool same_disk = tmp_at && versions_at && tmp_at->device == versions_at->device;
    const fs::path parent = same_disk ? tmp : component;
    const std::string name = "engine-" + std::string(kind) + "-" + std::string(version);
    staged.staging = parent / (name + std::string(kStagingSuffix));
    staged.replaced = parent / (name + std::string(kReplacedSuffix));
    staged.version_dir = version_dir(component, version);
    DRUVANTA_TRY(tree.remove_tree(staged.staging));
    DRUVANTA_TRY(tree.create_new_directory(staged.staging));
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory held, tree.open_directory(staged.staging));
    DRUVANTA_TRY_ASSIGN(staged.identity, held.identity());
    return held;
}

Result<void> swap_in(ConfinedDirectory& tree, const StagedVersion& staged) {
    DRUVANTA_TRY(tree.remove_tree(staged.replaced));
    if (!is_ours(tree, staged.staging, staged)) return std::unexpected(staging_replaced(staged));
    DRUVANTA_TRY_ASSIGN(const EntryKind existing, tree.entry_kind(staged.version_dir));
    const bool had_old = existing != EntryKind::Missing;
    if (had_old) {
        // One step: there is never a moment without the version directory. The old content is
        // then in the staging place, a leftover the next operation clears if this one is killed.
        DRUVANTA_TRY_ASSIGN(const file_system::Exchange exchanged, tree.exchange(staged.staging, staged.version_dir));
        if (exchanged == file_system::Exchange::Done) {
            if (!is_ours(tree, staged.version_dir, staged)) {
                // Swapped in at the staging name between the check and the exchange: undone.
                (void)tree.exchange(staged.staging, staged.version_dir);
                return std::unexpected(staging_replaced(staged));
            }
            (void)tree.remove_tree(staged.staging);
            return {};
        }
    }
    if (had_old) DRUVANTA_TRY(tree.rename(staged.version_dir, staged.replaced));
    auto moved = tree.rename(staged.staging, staged.version_dir);
    if (moved && !is_ours(tree, staged.version_dir, staged)) {
        (void)tree.rename(staged.version_dir, staged.staging);
        moved = std::unexpected(staging_replaced(staged));
    }
    if (!moved) {
        if (had_old) (void)tree.rename(staged.replaced, staged.version_dir);
        return moved;
    }
    // A failure here leaves only a leftover that the next operation clears.
    if (had_old) (void)tree.remove_tree(staged.replaced);
    return {};
}

void end_staging(ConfinedDirectory& tree, const StagedVersion& staged, bool failed) {
    if (!staged.staging.empty()) (void)tree.remove_tree(staged.staging);
    if (!failed) return;
    for (auto it = staged.created.rbegin(); it != staged.created.rend(); ++it) (void)tree.remove_empty_directory(*it);
}

}  // namespace druvanta
