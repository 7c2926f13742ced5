#include "druvanta/layout.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "druvanta/text.hpp"

namespace druvanta {

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> install_root(const EnvLookup& env) {
    auto home = env("HOME");
    if (!home) home = env("USERPROFILE");
    if (!home) return std::nullopt;
    return fs::path(*home) / ".druvanta-runtime";
}

fs::path runtime_dir(const fs::path& root) { return root / "runtime"; }

fs::path engine_dir(const fs::path& root, std::string_view kind) { return root / "engine" / kind; }

fs::path version_dir(const fs::path& component_dir, std::string_view version) {
    return component_dir / "versions" / version;
}

namespace {

// The whole content of a file, or none when it cannot be opened or read (a directory
// included). Markers are tiny; anything beyond 64 KiB is not a version text.
std::optional<std::string> read_small_file(const fs::path& path) {
    constexpr std::size_t kLimit = 64 * 1024;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || content.size() > kLimit) { failed = true; break; }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return content;
}

}  // namespace

std::optional<std::string> read_marker(const fs::path& component_dir, std::string_view marker_name) {
    const auto content = read_small_file(component_dir / marker_name);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*content);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> active_version(const fs::path& component_dir) {
    return read_marker(component_dir, "active");
}

std::optional<std::string> previous_version(const fs::path& component_dir) {
    return read_marker(component_dir, "previous");
}

std::string runtime_executable_name(const Platform& platform) {
    return "druvanta-runtime" + std::string(platform.executable_suffix);
}

namespace {

std::optional<fs::path> if_exists(fs::path path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    if (ec) return std::nullopt;
    return path;
}

}  // namespace

std::optional<fs::path> runtime_executable(const fs::path& root, const Platform& platform) {
    const fs::path dir = runtime_dir(root);
    const auto version = active_version(dir);
    if (!version) return std::nullopt;
    return if_exists(version_dir(dir, *version) / runtime_executable_name(platform));
}

Result<std::string> engine_target(std::string_view kind, const Platform& platform) {
    if (kind == "cuda") return std::string(platform.cuda_engine_target);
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
    return if_exists(version_dir(dir, *version) / *target / (*target + std::string(platform.executable_suffix)));
}

}  // namespace druvanta
