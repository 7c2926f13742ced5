/*
 * Turns an entry's name into a relative path and makes directories, files and links at such paths
 * through the ConfinedDirectory, reporting a failure as a PlaceFailure that carries the path at
 * fault. A name goes through locate first; make_way then runs place_directory on each parent, and
 * the entry itself is created last. Directories found or made are shared through m_known, which
 * spares later entries the look at the disk.
 */
#include "entry_placer.hpp"

#include "druvanta/utf8_path.hpp"
#include "entry_path.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;

namespace {

std::unexpected<PlaceFailure> fault(PlaceFault kind, const fs::path& path) {
    return std::unexpected(PlaceFailure{kind, path, std::nullopt});
}

std::unexpected<PlaceFailure> system_fault(const fs::path& path, InstallerError error) {
    return std::unexpected(PlaceFailure{PlaceFault::FileSystem, path, std::move(error)});
}

}  // namespace

// mode_at_creation is asked once, here, and its answer serves each create_file call.
EntryPlacer::EntryPlacer(ConfinedDirectory& below)
    : m_below(below), m_mode_at_creation(file_system::mode_at_creation()) {}

Placed<EntryPlace> EntryPlacer::locate(std::string_view name, const Platform& platform) {
    auto components = entry_components(name, platform);
    // A name such as "a/.." leaves no components, so it means the destination itself and is
    // refused like an unsafe one.
    if (!components || components->empty()) return fault(PlaceFault::UnsafeName, {});
    fs::path path;
    for (const std::string& component : *components) path /= utf8_path(component);
    return EntryPlace{std::move(*components), std::move(path)};
}

// For the components a, b, c this visits a, then a/b, and leaves c to the caller. A failure midway
// answers only the fault: directories made before it stay on disk and are not listed.
Placed<std::vector<fs::path>> EntryPlacer::make_way(const EntryPlace& place) {
    std::vector<fs::path> created;
    fs::path path;
    for (std::size_t i = 0; i + 1 < place.components.size(); ++i) {
        path /= utf8_path(place.components[i]);
        DRUVANTA_TRY_ASSIGN(const bool made, place_directory(path));
        if (made) created.push_back(path);
    }
    return created;
}

Placed<bool> EntryPlacer::place_directory(const fs::path& path) {
    // A known directory answers false, so a parent shared by many entries is reported as created
    // once at most.
    if (m_known.contains(path)) return false;
    const auto kind = m_below.entry_kind(path);
    if (!kind) return system_fault(path, kind.error());
    bool made = false;
    switch (*kind) {
    case EntryKind::Missing: {
        auto created = m_below.create_new_directory(path);
        if (created) {
            made = true;
            break;
        }
        // Something may have made it since it was looked at: only a failure to have it counts.
        const auto now = m_below.entry_kind(path);
        // The creation's own error is reported, even when the second look is what failed.
        if (!now || *now != EntryKind::Directory) return system_fault(path, std::move(created.error()));
        break;
    }
    case EntryKind::Directory: break;
    case EntryKind::Link: return fault(PlaceFault::Link, path);
    default: return fault(PlaceFault::NotDirectory, path);
    }
    // Links and other kinds have returned by now, so only paths seen or made as real directories
    // are remembered.
    m_known.add(path);
    return made;
}

Placed<EntryKind> EntryPlacer::existing(const fs::path& path) {
    const auto kind = m_below.entry_kind(path);
    if (!kind) return system_fault(path, kind.error());
    if (*kind == EntryKind::Link) return fault(PlaceFault::Link, path);
    return *kind;
}

Placed<std::optional<file_system::OutputFile>> EntryPlacer::create_file(const fs::path& path,
                                                                      file_system::FileMode mode) {
    auto created = m_below.create_fresh(path, mode, m_mode_at_creation);
    if (!created) return system_fault(path, std::move(created.error()));
    return std::move(*created);
}

// Only a failure of existing counts here, its kind is dropped: a missing name or a directory goes
// on to create_new, whose error is then the one reported.
Placed<file_system::OutputFile> EntryPlacer::replace_file(const fs::path& path, file_system::FileMode mode) {
    // The system's replacement would remove a link: one is refused here instead.
    DRUVANTA_TRY(existing(path));
    auto created = m_below.create_new(path, mode);
    if (!created) return system_fault(path, std::move(created.error()));
    return std::move(*created);
}

Placed<void> EntryPlacer::create_link(const std::string& target, const fs::path& path) {
    auto created = m_below.create_link(target, path);
    if (!created) return system_fault(path, std::move(created.error()));
    return {};
}

}  // namespace druvanta
