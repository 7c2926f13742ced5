#include "druvanta/rollback.hpp"

#include "druvanta/layout.hpp"
#include "file_system.hpp"
#include "markers_below.hpp"
#include "rollback_below.hpp"

namespace druvanta {

namespace fs = std::filesystem;

Result<std::optional<std::string>> roll_back(ConfinedDirectory& component, const fs::path& component_dir) {
    auto version = read_marker(component, fs::path(), "previous");
    if (!version) return std::optional<std::string>{};
    // Only read: a version directory that a person replaced by a link to a directory still
    // counts, and nothing is written there.
    if (!file_system::is_directory(version_dir(component_dir, *version))) return std::optional<std::string>{};
    DRUVANTA_TRY(write_marker(component, fs::path(), "active", *version));
    (void)component.remove_file("previous");  // a failure here is harmless: see header
    return version;
}

Result<std::optional<std::string>> roll_back(const fs::path& component_dir) {
    auto component = ConfinedDirectory::open(component_dir);
    if (!component) return std::optional<std::string>{};  // nothing installed, nothing retained
    return roll_back(*component, component_dir);
}

}  // namespace druvanta
