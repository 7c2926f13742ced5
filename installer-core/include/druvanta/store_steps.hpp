#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/install_tree.hpp"
#include "druvanta/installer_error.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/semver.hpp"

// The steps the application's commands take on the install tree, one call each, so that a
// command never has to know which marker, lock or directory a step touches.
namespace druvanta {

// What the application installs, rolls back and removes.
enum class Component { Runtime, CudaEngine };

// The component as progress events name it: "runtime", or the engine kind ("cuda").
std::string_view component_name(Component component);

// {root}/runtime or {root}/engine/cuda.
std::filesystem::path component_dir(const std::filesystem::path& root, Component component);

// What holding the tree does with an install root that does not exist yet.
enum class MissingRoot {
    Create,       // an install: create it and lock it
    LeaveAlone,   // a rollback or removal: there is nothing to change, so nothing is created
};

// The install tree held for one change. lock is empty only when a missing root was left alone.
struct HeldTree {
    std::filesystem::path root;
    std::optional<InstallTreeLock> lock;
};

// Takes the install-tree lock on root (on_wait, which may be empty, is called once before
// waiting for another holder) and then clears what killed runs left behind. Fails with the
// I/O error when the root or the lock file cannot be created; nothing is cleared then.
// Blocking; call on the thread that makes the change and keep the result until it is done.
[[nodiscard]] Result<HeldTree> hold_install_tree(const std::filesystem::path& root, MissingRoot missing,
                                                 const Platform& platform,
                                                 const std::function<void()>& on_wait);

// Why the active runtime gives an engine install no version to choose by.
struct ActiveRuntimeProblem {
    std::optional<std::string> marker_text;  // none: no runtime is active
    std::string reason;                      // why marker_text is no semantic version
};

// The active runtime's version, read from its marker and parsed. Reads the disk every call.
std::expected<Version, ActiveRuntimeProblem> active_runtime_version(const std::filesystem::path& root);

// Makes the component's previous version active again and answers it; NothingToRollBack when
// none is retained. Blocking I/O.
[[nodiscard]] Result<std::string> roll_back_component(const std::filesystem::path& root, Component component);

// Deletes every installed version of the component; a component never installed is success.
// Blocking I/O.
[[nodiscard]] Result<void> remove_installed(const std::filesystem::path& root, Component component);

}  // namespace druvanta
