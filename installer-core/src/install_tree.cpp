#include "druvanta/install_tree.hpp"

#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/utf8_path.hpp"
#include "confined_directory.hpp"
#include "file_system.hpp"
#include "install/staged_version.hpp"

namespace druvanta {

namespace fs = std::filesystem;

struct InstallTreeLock::Held {
    file_system::FileLock lock;
};

InstallTreeLock::InstallTreeLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
InstallTreeLock::InstallTreeLock(InstallTreeLock&&) noexcept = default;
InstallTreeLock& InstallTreeLock::operator=(InstallTreeLock&&) noexcept = default;
InstallTreeLock::~InstallTreeLock() = default;

Result<InstallTreeLock> InstallTreeLock::acquire(const fs::path& root, const std::function<void()>& on_wait) {
    DRUVANTA_TRY(file_system::create_directories(root));
    DRUVANTA_TRY_ASSIGN(file_system::FileLock lock, file_system::FileLock::acquire(root / kLockFileName, on_wait));
    return InstallTreeLock(std::make_unique<Held>(Held{std::move(lock)}));
}

namespace {

using file_system::EntryKind;

std::vector<std::string> names_in(ConfinedDirectory& tree, const fs::path& dir) {
    auto names = tree.list_directory(dir);
    return names ? std::move(*names) : std::vector<std::string>{};
}

// An engine directory set aside by a swap that was killed before the new one was moved in is
// still the installed version: it goes back. Answers whether it did.
bool restore_replaced(ConfinedDirectory& tree, const fs::path& aside, std::string_view name) {
    if (!name.ends_with(kReplacedSuffix)) return false;
    name.remove_suffix(kReplacedSuffix.size());
    for (std::string_view kind : ENGINE_KINDS) {
        const std::string prefix = "engine-" + std::string(kind) + "-";
        if (!name.starts_with(prefix)) continue;
        const std::string_view version = name.substr(prefix.size());
        if (!check_version_name(version)) return false;
        const fs::path directory = version_dir(engine_dir(fs::path(), kind), version);
        const auto existing = tree.entry_kind(directory);
        return existing && *existing == EntryKind::Missing && tree.rename(aside, directory);
    }
    return false;
}

bool is_marker_temporary(std::string_view name) {
    return name.starts_with("active.tmp-") || name.starts_with("previous.tmp-");
}

// Marker temporaries, and in an engine's directory (the fallback staging place) staging and
// set-aside directories.
void clear_component(ConfinedDirectory& tree, const fs::path& component, bool is_engine) {
    for (const std::string& name : names_in(tree, component)) {
        if (is_marker_temporary(name)) {
            (void)tree.remove_file(component / utf8_path(name));
        } else if (is_engine && (name.ends_with(kStagingSuffix) || name.ends_with(kReplacedSuffix))) {
            if (!restore_replaced(tree, component / utf8_path(name), name)) {
                (void)tree.remove_tree(component / utf8_path(name));
            }
        }
    }
}

// Everything in tmp/ goes, but tmp/ is never entered through a link: a tmp that a person made a
// link (to put downloads on another disk, say) is removed as the link it is, and what it points
// to stays as it was. The next install makes a tmp/ of its own.
void clear_tmp(ConfinedDirectory& tree) {
    const fs::path tmp = "tmp";
    const auto kind = tree.entry_kind(tmp);
    if (kind && *kind == EntryKind::Link) {
        (void)tree.remove_file(tmp);
        return;
    }
    for (const std::string& name : names_in(tree, tmp)) {
        if (!restore_replaced(tree, tmp / utf8_path(name), name)) (void)tree.remove_tree(tmp / utf8_path(name));
    }
}

}  // namespace

void clear_leftovers(const fs::path& root, const Platform& platform) {
    // Every step below the root goes through the root held open, and none through a link.
    auto opened = ConfinedDirectory::open(root);
    if (!opened) return;
    ConfinedDirectory& tree = *opened;
    clear_tmp(tree);
    for (std::string_view kind : ENGINE_KINDS) clear_component(tree, engine_dir(fs::path(), kind), true);
    const fs::path runtime = runtime_dir(fs::path());
    clear_component(tree, runtime, false);
    const std::string partial = runtime_executable_name(platform) + ".partial";
    for (const std::string& version : names_in(tree, runtime / "versions")) {
        (void)tree.remove_file(runtime / "versions" / utf8_path(version) / partial);
    }
}

}  // namespace druvanta
