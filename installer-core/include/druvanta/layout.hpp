#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/installer_error.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/platform.hpp"

namespace druvanta {

namespace fs = std::filesystem;

// The one engine kind this application installs, rolls back and removes.
inline constexpr std::string_view kCudaEngineKind = "cuda";

// The engine kinds the state report covers, in report order.
inline constexpr std::array<std::string_view, 2> ENGINE_KINDS = {"mlx", kCudaEngineKind};

// Looks up an environment variable; none when it is not defined (an empty value is defined).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// {HOME}/.druvanta-runtime, else {USERPROFILE}/.druvanta-runtime, else none. The value is
// used unchanged and nothing is created; a defined value that is not an absolute path (empty,
// relative) gives none, so that the tree never depends on the working directory.
std::optional<fs::path> install_root(const EnvLookup& env = process_env);

fs::path runtime_dir(const fs::path& root);
fs::path engine_dir(const fs::path& root, std::string_view kind);
fs::path version_dir(const fs::path& component_dir, std::string_view version);

// The file name of the runtime executable on the platform.
std::string runtime_executable_name(const Platform& platform);

// The active runtime executable's path if anything exists there (following links).
std::optional<fs::path> runtime_executable(const fs::path& root, const Platform& platform = Platform::host());

// The target name of an engine kind (exact, case-sensitive), or the unsupported-target error.
[[nodiscard]] Result<std::string> engine_target(std::string_view kind, const Platform& platform = Platform::host());

// The active worker executable of the kind if anything exists there:
// versions/{version}/{target}/{target}{suffix}.
std::optional<fs::path> engine_worker_executable(const fs::path& root, std::string_view kind,
                                                 const Platform& platform = Platform::host());

}  // namespace druvanta
