/*
 * Carries out the store-level steps of an install on one component, the runtime or the CUDA
 * engine. A change starts with hold_install_tree, which takes the lock and then clears leftovers.
 * The active version can be read, rolled back or removed by the other functions, which take no
 * lock themselves.
 */
#include "druvanta/store_steps.hpp"

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "confined_directory.hpp"
#include "file_system.hpp"
#include "rollback_below.hpp"

namespace druvanta {

std::string_view component_name(Component component) {
    return component == Component::Runtime ? "runtime" : kCudaEngineKind;
}

fs::path component_dir(const fs::path& root, Component component) {
    return component == Component::Runtime ? runtime_dir(root) : engine_dir(root, kCudaEngineKind);
}

// With LeaveAlone, a root that does not exist gives back an empty lock and no error, so callers
// must not take success to mean that the lock is held.
Result<HeldTree> hold_install_tree(const fs::path& root, MissingRoot missing, const Platform& platform,
                                   const std::function<void()>& on_wait) {
    HeldTree held{root, std::nullopt};
    if (missing == MissingRoot::LeaveAlone && !file_system::exists(root)) return held;
    DRUVANTA_TRY_ASSIGN(held.lock, InstallTreeLock::acquire(root, on_wait));
    // Needs the lock taken just above: leftovers must not be cleared under another holder.
    clear_leftovers(root, platform);
    return held;
}

std::expected<Version, ActiveRuntimeProblem> active_runtime_version(const fs::path& root) {
    auto text = active_version(runtime_dir(root));
    if (!text) return std::unexpected(ActiveRuntimeProblem{});
    auto version = parse_version(*text);
    // The problem carries the text here, unlike the empty one above, so callers can tell "none
    // active" from "unreadable".
    if (!version) return std::unexpected(ActiveRuntimeProblem{std::move(text), std::move(version.error())});
    return *version;
}

// Both steps reach the component only through the install root held open, never through a
// link below it: a component directory, or engine/, swapped for a link is not entered.
Result<std::string> roll_back_component(const fs::path& root, Component component) {
    auto tree = ConfinedDirectory::open(root);
    if (!tree) return std::unexpected(InstallerError::nothing_to_roll_back());
    auto held = tree->open_directory(component_dir(fs::path(), component));
    if (!held) return std::unexpected(InstallerError::nothing_to_roll_back());
    DRUVANTA_TRY_ASSIGN(auto version, roll_back(*held, component_dir(root, component)));
    if (!version) return std::unexpected(InstallerError::nothing_to_roll_back());
    return std::move(*version);
}

Result<void> remove_installed(const fs::path& root, Component component) {
    // A missing root counts as already removed; failing to open an existing one is an error,
    // unlike in roll_back_component.
    if (!file_system::exists(root)) return {};
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory tree, ConfinedDirectory::open(root));
    return tree.remove_tree(component_dir(fs::path(), component));
}

}  // namespace druvanta
