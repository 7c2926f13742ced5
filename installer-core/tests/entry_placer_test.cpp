// The one placer both unpacks put their entries through: each case places one entry into a
// destination prepared for it, as an unpack does, and nothing ever lands outside.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/entry_placer.hpp"
#include "temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace druvanta {
namespace {

namespace fs = std::filesystem;
using file_system::FileMode;

// Stated by each case and not derived from the name, so a trailing slash alone does not choose
// between the two ways through place().
enum class Kind { File, Directory };

// What placing an entry came to: where it went and the directories made on its way, or the
// fault and where it lies.
struct Outcome {
    // Outermost first, as they were made: "a/b/c.txt" in an empty destination gives "a", then
    // "a/b".
    std::vector<std::string> made;
    // Empty when the entry was placed.
    std::optional<PlaceFault> fault;
    // The entry's own path when it was placed, otherwise the path the failure names: "out" for
    // "out/x", where "out" is a link.
    std::string at;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. A missing fault
// prints as -1, since the enum's values are printed as numbers.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "made {";
    for (const auto& path : outcome.made) *out << path << ' ';
    *out << "} fault " << (outcome.fault ? static_cast<int>(*outcome.fault) : -1) << " at \"" << outcome.at << '"';
}

// The list of made directories is left empty here, so a refused case says nothing about leftovers;
// the snapshot of the inside tree checks those.
Outcome failed(const PlaceFailure& failure) { return {{}, failure.fault, failure.path.generic_string()}; }

// Places the entry as the unpacks do: its way first, then the entry; a file where something
// already is gets replaced, as the extraction does once the earlier entries are written.
Outcome place(EntryPlacer& placer, std::string_view name, Kind kind, const Platform& platform) {
    // Called on the class: the name and the platform's rules decide alone, before the placer is
    // asked to make any directory.
    const auto place = EntryPlacer::locate(name, platform);
    if (!place) return failed(place.error());
    // Makes the missing parents only; the entry's own directory or file comes after.
    const auto way = placer.make_way(*place);
    if (!way) return failed(way.error());
    Outcome outcome;
    for (const fs::path& made : *way) outcome.made.push_back(made.generic_string());
    if (kind == Kind::Directory) {
        const auto made = placer.place_directory(place->path);
        if (!made) return failed(made.error());
        // False is no failure: the directory was already there, so "present/" adds nothing to the
        // list.
        if (*made) outcome.made.push_back(place->path.generic_string());
        outcome.at = place->path.generic_string();
        return outcome;
    }
    auto fresh = placer.create_file(place->path, FileMode::Regular);
    if (!fresh) return failed(fresh.error());
    // A result that holds a null file means the name is taken, which is different from a failure.
    // Only then is the existing file replaced.
    if (!*fresh) {
        auto replaced = placer.replace_file(place->path, FileMode::Regular);
        if (!replaced) return failed(replaced.error());
        // From here on a new file and a replacing one are written and closed by the same lines.
        fresh = std::move(*replaced);
    }
    // The entry's name serves as its content, so the test can read it back and know that this
    // entry's data landed there.
    EXPECT_TRUE((*fresh)->write(name));
    EXPECT_TRUE((*fresh)->close());
    outcome.at = place->path.generic_string();
    return outcome;
}

// A destination with a directory, a file and two links in it, and beside it a tree nothing may
// change.
struct Destination {
    testing::TempDir dir;
    // Both paths are derived from dir, so dir has to stay declared above them: members are
    // initialised in the order of declaration.
    const fs::path inside = dir.path() / "inside";
    const fs::path outside = dir.path() / "outside";

    Destination() {
        testing::make_canary(outside);
        fs::create_directories(inside / "present");
        testing::write_file(inside / "file", "a file");
        testing::write_file(inside / "present" / "old.txt", "old");
        // This link holds the full path of the outside tree; the one below is relative and leads
        // to a directory within the destination. Both have to be refused on an entry's way.
        fs::create_symlink(outside, inside / "out");
        fs::create_symlink("present", inside / "sideways");
    }
};

TEST(EntryPlacer, EveryEntryLandsBelowTheDestinationOrIsRefusedWhereItsWayIsBarred) {
    const Platform posix = Platform::linux_x64();
    const Platform windows = Platform::windows_x64();
    const auto placed = [](std::vector<std::string> made, std::string at) { return Outcome{std::move(made), {}, at}; };
    // The location defaults to empty because an unsafe name never becomes a path that could be
    // reported.
    const auto refused = [](PlaceFault fault, std::string at = "") { return Outcome{{}, fault, at}; };
    const struct { const char* name; std::string entry; Kind kind; Outcome expected; Platform platform; } cases[] = {
        {"nested file", "a/b/c.txt", Kind::File, placed({"a", "a/b"}, "a/b/c.txt"), posix},
        {"backslashes separate", "a\\b\\c.txt", Kind::File, placed({"a", "a/b"}, "a/b/c.txt"), posix},
        {"an existing directory on the way", "present/new.txt", Kind::File, placed({}, "present/new.txt"), posix},
        {"a file replaced", "present/old.txt", Kind::File, placed({}, "present/old.txt"), posix},
        {"a climb that stays inside", "a/../b.txt", Kind::File, placed({}, "b.txt"), posix},
        {"a directory", "d/e/", Kind::Directory, placed({"d", "d/e"}, "d/e"), posix},
        {"an existing directory", "present/", Kind::Directory, placed({}, "present"), posix},
        {"climbs out", "../x", Kind::File, refused(PlaceFault::UnsafeName), posix},
        {"climbs out deeper", "a/../../x", Kind::File, refused(PlaceFault::UnsafeName), posix},
        {"climbs out by backslashes", "a\\..\\..\\x", Kind::File, refused(PlaceFault::UnsafeName), posix},
        {"absolute", "/etc/passwd", Kind::File, refused(PlaceFault::UnsafeName), posix},
        {"absolute by a backslash", "\\x", Kind::File, refused(PlaceFault::UnsafeName), posix},
        {"a drive letter", "C:/x", Kind::File, refused(PlaceFault::UnsafeName), posix},
        {"a drive-relative path", "c:x", Kind::File, refused(PlaceFault::UnsafeName), posix},
        {"the destination itself", "a/..", Kind::Directory, refused(PlaceFault::UnsafeName), posix},
        {"a device name where Windows' names hold", "aux/x", Kind::File, refused(PlaceFault::UnsafeName), windows},
        {"a link out on the way", "out/x", Kind::File, refused(PlaceFault::Link, "out"), posix},
        {"a link inside on the way", "sideways/x", Kind::File, refused(PlaceFault::Link, "sideways"), posix},
        {"a link at the file's name", "out", Kind::File, refused(PlaceFault::Link, "out"), posix},
        {"a link at the directory's name", "out/", Kind::Directory, refused(PlaceFault::Link, "out"), posix},
        {"a file where a directory goes", "file/x", Kind::File, refused(PlaceFault::NotDirectory, "file"), posix},
        {"a file at the directory's name", "file/", Kind::Directory, refused(PlaceFault::NotDirectory, "file"), posix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, since a placed entry changes it. Both snapshots are taken
        // after the setup and before the placer is opened.
        const Destination destination;
        const auto outside_before = testing::tree_snapshot(destination.outside);
        const auto inside_before = testing::tree_snapshot(destination.inside);
        // Declared before the placer built on it, and so destroyed after it.
        auto below = ConfinedDirectory::open(destination.inside).value();
        EntryPlacer placer(below);
        EXPECT_EQ(place(placer, c.entry, c.kind, c.platform), c.expected);
        EXPECT_EQ(testing::tree_snapshot(destination.outside), outside_before);
        if (c.expected.fault) {
            // A refusal must leave nothing behind, not even a parent directory made on the way.
            EXPECT_EQ(testing::tree_snapshot(destination.inside), inside_before);
        } else if (c.kind == Kind::File) {
            // For "present/old.txt" this also shows the replacement, as the file held "old"
            // before.
            EXPECT_EQ(testing::read_file(destination.inside / c.expected.at), c.entry);
        } else {
            // symlink_status does not follow links, so a link to a directory would not pass for
            // one.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(destination.inside / c.expected.at)));
        }
    }
}

}  // namespace
}  // namespace druvanta
