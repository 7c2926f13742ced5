#include "druvanta/removal.hpp"

#include "file_system.hpp"

namespace druvanta {

Result<void> remove_tree(const std::filesystem::path& path) { return file_system::remove_tree(path); }

Result<void> remove_component(const std::filesystem::path& component_dir) {
    // Nothing there, or nothing readable there: nothing to remove.
    const auto kind = file_system::entry_kind(component_dir);
    if (!kind || *kind == file_system::EntryKind::Missing) return {};
    return file_system::remove_tree(component_dir);
}

}  // namespace druvanta
