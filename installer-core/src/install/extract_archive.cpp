#include <memory>
#include <type_traits>

#include <zip.h>

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "archive_directory.hpp"
#include "confined_directory.hpp"
#include "entry_path.hpp"
#include "entry_placer.hpp"
#include "entry_ranges.hpp"
#include "entry_reader.hpp"
#include "extract_into.hpp"
#include "file_system.hpp"
#include "name_clashes.hpp"
#include "unpack_workers.hpp"
#include "zip_errors.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;

namespace {

// Two threads inflate while this one checks paths and creates files in entry order.
constexpr std::size_t kWorkerThreads = 2;
// What entries made since the workers were last waited for is remembered up to this many
// (waited for when full, then forgotten: entries up to there are done).
constexpr std::size_t kUndoLimit = 4096;

template <typename T> Result<T> in_archive_form(Result<T> result) {
    if (!result) return std::unexpected(archive_io(result.error()));
    return result;
}

// Refuses an existing link on the way: it is never followed.
InstallerError refuse_link(ConfinedDirectory& below, const fs::path& link) {
    const auto target = below.read_link(link);
    if (!target) return archive_io(target.error());
    return invalid_archive(link_target_escapes(*target) ? "Invalid symlink target path" : "Invalid base path");
}

// Unpacks entries in central-directory order: this thread checks each entry's path and creates
// its directories, links and files, so every check sees what the entries before it made; the
// workers fill the files. An entry that would replace something first waits for the workers,
// so nothing an earlier entry wrote is ever replaced by a later entry that does not count.
// When an entry fails, whatever later entries created is removed again. Every path is taken
// below the destination, and no step passes through a link.
class Unpacker {
public:
    Unpacker(zip_t* archive, ConfinedDirectory below, std::vector<EntryRange> ranges, EntryReader reader,
             std::unique_ptr<UnpackWorkers> workers)
        : m_archive(archive), m_below(std::move(below)), m_ranges(std::move(ranges)), m_reader(std::move(reader)),
          m_workers(std::move(workers)), m_placer(m_below) {}
    // The placer holds on to m_below.
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    Result<void> run() {
        std::optional<EntryFailure> failure;
        for (std::size_t i = 0; i < m_ranges.size() && !m_workers->failed(); ++i) {
            auto unpacked = unpack(i);
            if (!unpacked) {
                failure = EntryFailure{i, std::move(unpacked.error())};
                break;
            }
        }
        // The workers' failures all belong to entries before this thread's own.
        if (auto earlier = m_workers->wait()) failure = std::move(earlier);
        if (!failure) return {};
        undo_after(failure->index);
        return std::unexpected(std::move(failure->error));
    }

private:
    struct Created {
        std::size_t index;
        fs::path path;
        bool directory;
    };

    // Words what kept an entry from its place as the extraction's failure.
    InstallerError refusal(const PlaceFailure& failure) {
        switch (failure.fault) {
        case PlaceFault::UnsafeName: return invalid_archive("Invalid file path");
        case PlaceFault::Link: return refuse_link(m_below, failure.path);
        case PlaceFault::NotDirectory: return archive_io(InstallerError::io_from_errno(ENOTDIR));
        case PlaceFault::FileSystem: break;
        }
        return archive_io(failure.error.value_or(InstallerError::io_from_errno(EIO)));
    }

    template <typename T> Result<T> placed(Placed<T> result) {
        if (!result) return std::unexpected(refusal(result.error()));
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*result);
        }
    }

    // Records what an entry created, to be removed should an earlier entry fail. When the record
    // is full, the workers are waited for: every entry so far is then whole and stays.
    Result<void> remember(Created created) {
        m_created.push_back(std::move(created));
        if (m_created.size() < kUndoLimit) return {};
        DRUVANTA_TRY(settle());
        m_created.clear();
        return {};
    }

    // Waits until the workers are done with every file so far; fails when one of them failed.
    Result<void> settle() {
        if (auto failure = m_workers->wait()) return std::unexpected(std::move(failure->error));
        return {};
    }

    Result<std::string> link_target(const EntryData& data) {
        std::string target;
        DRUVANTA_TRY(m_reader.read(data, [&](std::string_view bytes) -> Result<void> {
            if (target.size() + bytes.size() > kLinkTargetLimit) return std::unexpected(invalid_archive("Invalid symlink target path"));
            target.append(bytes);
            return {};
        }));
        return target;
    }

    Result<void> unpack(std::size_t index) {
        DRUVANTA_TRY_ASSIGN(EntryInfo info, read_entry_info(m_archive, index, m_ranges[index]));
        DRUVANTA_TRY_ASSIGN(const EntryPlace place, placed(EntryPlacer::locate(info.name)));
        DRUVANTA_TRY_ASSIGN(const auto directories, placed(m_placer.make_way(place)));
        for (const fs::path& directory : directories) DRUVANTA_TRY(remember({index, directory, true}));
        const fs::path& path = place.path;  // below the destination
        if (info.is_directory && m_placer.knows_directory(path)) return {};
        if (info.is_link || info.is_directory) {
            DRUVANTA_TRY(check_existing(path));
            if (info.is_directory) {
                DRUVANTA_TRY_ASSIGN(const bool made, placed(m_placer.place_directory(path)));
                return made ? remember({index, path, true}) : Result<void>{};
            }
            DRUVANTA_TRY_ASSIGN(const std::string target, link_target(info.data));
            if (!is_valid_utf8(target)) return std::unexpected(invalid_archive("Invalid UTF-8 as symlink target"));
            // A link is created as written; entries that would pass through it are refused later.
            DRUVANTA_TRY(placed(m_placer.create_link(target, path)));
            return remember({index, path, false});
        }
        // Almost always the name is free: one call creates the file.
        DRUVANTA_TRY_ASSIGN(auto fresh, placed(m_placer.create_file(path, info.mode)));
        if (!fresh) {
            DRUVANTA_TRY(check_existing(path));
            DRUVANTA_TRY_ASSIGN(fresh, placed(m_placer.replace_file(path, info.mode)));
        }
        DRUVANTA_TRY(remember({index, path, false}));
        m_workers->submit(FileJob{index, info.data, std::move(*fresh)});
        return {};
    }

    // Something may be at the entry's own name: a link there is refused, never replaced; anything
    // else may be an earlier entry's file still being written, so the workers finish first.
    Result<void> check_existing(const fs::path& path) {
        DRUVANTA_TRY_ASSIGN(const EntryKind existing, placed(m_placer.existing(path)));
        if (existing != EntryKind::Missing) DRUVANTA_TRY(settle());
        return {};
    }

    // Removes, newest first, what the entries after the failed one created: they were never
    // reached in entry order. Nothing of theirs replaced anything, so removing is enough.
    void undo_after(std::size_t failed) {
        for (auto it = m_created.rbegin(); it != m_created.rend() && it->index > failed; ++it) {
            (void)(it->directory ? m_below.remove_tree(it->path) : m_below.remove_file(it->path));
        }
    }

    zip_t* m_archive;
    ConfinedDirectory m_below;
    std::vector<EntryRange> m_ranges;
    EntryReader m_reader;
    std::unique_ptr<UnpackWorkers> m_workers;
    std::vector<Created> m_created;
    EntryPlacer m_placer;  // after m_below, which it places into
};

}  // namespace

Result<void> extract_archive(file_system::InputFile& archive_file, ConfinedDirectory below, const fs::path& where,
                             const DiskSpace& space) {
    const fs::path& root = where;
    DRUVANTA_TRY_ASSIGN(const Archive archive, open_archive(archive_file));
    DRUVANTA_TRY_ASSIGN(ArchiveBounds bounds, check_archive_bounds(archive.get(), archive_file, root, space));
    DRUVANTA_TRY(refuse_clashing_names(archive.get()));
    EntryReader reader = EntryReader::open(archive_file);
    // Others may fill the disk meanwhile: every block stops at the reserve as well.
    const std::uint64_t total = bounds.total;
    auto keep_reserve = [&space, root, total](std::size_t bytes) -> Result<void> {
        if (const auto free = space.short_of_room(root, bytes)) return std::unexpected(no_room_to_unpack(total, *free));
        return {};
    };
    DRUVANTA_TRY_ASSIGN(auto workers, UnpackWorkers::start(archive_file, kWorkerThreads, std::move(keep_reserve)));
    Unpacker unpacker(archive.get(), std::move(below), std::move(bounds.ranges), std::move(reader), std::move(workers));
    return unpacker.run();
}

Result<void> extract_archive(file_system::InputFile& archive, const fs::path& destination, const DiskSpace& space) {
    DRUVANTA_TRY(in_archive_form(file_system::create_directories(destination)));
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory below, in_archive_form(ConfinedDirectory::open(destination)));
    return extract_archive(archive, std::move(below), destination, space);
}

Result<void> extract_archive(const fs::path& archive_path, const fs::path& destination, const DiskSpace& space) {
    DRUVANTA_TRY_ASSIGN(file_system::InputFile archive, in_archive_form(file_system::InputFile::open(archive_path)));
    return extract_archive(archive, destination, space);
}

}  // namespace druvanta
