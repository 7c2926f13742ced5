/*
 * Maps the install root, a component and a version to paths, and finds the executables of the
 * active versions. The directory functions only join names, so an empty root gives paths relative
 * to it. Both executable lookups go from the component's active marker to the version directory
 * and answer nothing when the marker or the file is missing.
 */
#include "druvanta/layout.hpp"

#include "druvanta/utf8_path.hpp"
#include "environment.hpp"
#include "file_system.hpp"

namespace druvanta {

std::optional<std::string> process_env(std::string_view name) { return environment::variable(name); }

std::optional<fs::path> install_root(const EnvLookup& env) {
    auto home = env("HOME");
    // Asked only when HOME is unset: an empty or relative HOME gives no root, even if USERPROFILE
    // would do.
    if (!home) home = env("USERPROFILE");
    if (!home) return std::nullopt;
    // An empty or relative value would put the tree under whatever directory the program was
    // started from, and later runs would look for it elsewhere.
    const fs::path base = utf8_path(*home);
    if (!base.is_absolute()) return std::nullopt;
    return base / ".druvanta-runtime";
}

fs::path runtime_dir(const fs::path& root) { return root / "runtime"; }

fs::path engine_dir(const fs::path& root, std::string_view kind) { return root / "engine" / utf8_path(kind); }

fs::path version_dir(const fs::path& component_dir, std::string_view version) {
    return component_dir / "versions" / utf8_path(version);
}

std::string runtime_executable_name(const Platform& platform) {
    return "druvanta-runtime" + std::string(platform.executable_suffix);
}

namespace {

// A marker can outlive the files of the version it names, so the path is given out only if
// something is there at the time of the call.
std::optional<fs::path> if_exists(fs::path path) {
    if (!file_system::exists(path)) return std::nullopt;
    return path;
}

}  // namespace

std::optional<fs::path> runtime_executable(const fs::path& root, const Platform& platform) {
    const fs::path dir = runtime_dir(root);
    const auto version = active_version(dir);
    if (!version) return std::nullopt;
    return if_exists(version_dir(dir, *version) / runtime_executable_name(platform));
}

// Only the CUDA kind has a target. For another kind the error names the kind and the platform, and
// engine_worker_executable turns it into an empty answer.
Result<std::string> engine_target(std::string_view kind, const Platform& platform) {
    if (kind == kCudaEngineKind) return std::string(platform.cuda_engine_target);
    return std::unexpected(InstallerError::unsupported_target(
        std::string(kind) + " on " + std::string(platform.os) + "/" + std::string(platform.arch)));
}

std::optional<fs::path> engine_worker_executable(const fs::path& root, std::string_view kind,
                                                 const Platform& platform) {
    const auto target = engine_target(kind, platform);
    if (!target) return std::nullopt;
    const fs::path dir = engine_dir(root, kind);
    const auto version = active_version(dir);
    if (!version) return std::nullopt;
    // The target names both a directory in the version and the program in it: target t with suffix
    // .exe ends in t/t.exe.
    return if_exists(version_dir(dir, *version) / utf8_path(*target) /
                     utf8_path(*target + std::string(platform.executable_suffix)));
}

}  // namespace druvanta
