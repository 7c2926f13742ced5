#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"
#include "druvanta/platform.hpp"
#include "confined_directory.hpp"
#include "file_system.hpp"
#include "known_directories.hpp"

namespace druvanta {

// What keeps an archive entry from its place below the destination. Each unpack words it as its
// own failure: the extraction as the ZIP reader's error, the streaming unpack as its stop reason.
enum class PlaceFault {
    UnsafeName,    // a name entry_components refuses, or one that names the destination itself
    Link,          // a link where a directory goes or at the entry's own name: never followed or replaced
    NotDirectory,  // something other than a directory where a directory goes
    FileSystem,    // the system failed: error says how
};

struct PlaceFailure {
    PlaceFault fault;
    std::filesystem::path path;           // below the destination, where the fault lies
    std::optional<InstallerError> error;  // the system's failure, for FileSystem
};

template <typename T> using Placed = std::expected<T, PlaceFailure>;

// Where an entry goes below the destination.
struct EntryPlace {
    std::vector<std::string> components;  // as entry_components gives them; never empty
    std::filesystem::path path;           // the components joined
};

// Places archive entries below a destination held open as a ConfinedDirectory: the one place
// where both unpacks walk an entry's path, make its directories and create its file, directory
// or link. No step passes through a link or leaves the destination, and a link is never
// replaced. What an unpack does when a name is already taken (stop, or wait and replace) is the
// caller's. Remembers the directories it found or made (within a bound), so each is checked on
// disk once. One thread; the destination must outlive the placer.
class EntryPlacer {
public:
    explicit EntryPlacer(ConfinedDirectory& below);
    EntryPlacer(const EntryPlacer&) = delete;
    EntryPlacer& operator=(const EntryPlacer&) = delete;

    // Where the entry named name goes; UnsafeName when the name is unsafe or names the
    // destination itself. Pure.
    [[nodiscard]] static Placed<EntryPlace> locate(std::string_view name, const Platform& platform = Platform::host());

    // Makes every directory on the way to place (not place itself) a real directory, creating
    // the missing ones. Answers the directories it created, outermost first.
    [[nodiscard]] Placed<std::vector<std::filesystem::path>> make_way(const EntryPlace& place);
    // Makes path itself a real directory, creating it when missing; true when it created it.
    [[nodiscard]] Placed<bool> place_directory(const std::filesystem::path& path);
    // Whether path is known to be a directory this run found or made: no disk access.
    bool knows_directory(const std::filesystem::path& path) const { return m_known.contains(path); }

    // What is at path; Link when a link is there.
    [[nodiscard]] Placed<file_system::EntryKind> existing(const std::filesystem::path& path);
    // Creates a new file at path with mode; none when anything is already at the name.
    [[nodiscard]] Placed<std::optional<file_system::OutputFile>> create_file(const std::filesystem::path& path,
                                                                           file_system::FileMode mode);
    // Creates the file at path anew, removing a file already there; Link when a link is there.
    [[nodiscard]] Placed<file_system::OutputFile> replace_file(const std::filesystem::path& path,
                                                               file_system::FileMode mode);
    // Creates a link at path whose target is target, stored as written; anything at the name fails.
    [[nodiscard]] Placed<void> create_link(const std::string& target, const std::filesystem::path& path);

private:
    ConfinedDirectory& m_below;
    KnownDirectories m_known;
    file_system::ModeAtCreation m_mode_at_creation;
};

}  // namespace druvanta
