#include "druvanta/rollback.hpp"

#include <cerrno>
#include <unistd.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<std::optional<std::string>> roll_back(const fs::path& component_dir) {
    auto version = previous_version(component_dir);
    if (!version) return std::optional<std::string>{};
    std::error_code ec;
    if (!fs::is_directory(version_dir(component_dir, *version), ec)) return std::optional<std::string>{};
    DRUVANTA_TRY(write_marker(component_dir, "active", *version));
    ::unlink((component_dir / "previous").c_str());  // a failure here is harmless: see header
    return version;
}

Result<void> remove_tree(const fs::path& path) {
    // std::filesystem::remove_all removes symbolic links as links and does not need write
    // permission on the files themselves, only on their directories.
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return std::unexpected(InstallerError::io(ec));
    return {};
}

Result<void> remove_component(const fs::path& component_dir) {
    std::error_code ec;
    (void)fs::symlink_status(component_dir, ec);
    if (ec) return {};
    return remove_tree(component_dir);
}

}  // namespace druvanta
