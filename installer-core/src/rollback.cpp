#include "druvanta/rollback.hpp"

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "file_system.hpp"

namespace druvanta {

Result<std::optional<std::string>> roll_back(const std::filesystem::path& component_dir) {
    auto version = previous_version(component_dir);
    if (!version) return std::optional<std::string>{};
    if (!file_system::is_directory(version_dir(component_dir, *version))) return std::optional<std::string>{};
    DRUVANTA_TRY(write_marker(component_dir, "active", *version));
    (void)file_system::remove_file(component_dir / "previous");  // a failure here is harmless: see header
    return version;
}

}  // namespace druvanta
