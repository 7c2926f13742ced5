#include <memory>

#include <zip.h>

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "druvanta/utf8_path.hpp"
#include "entry_path.hpp"
#include "entry_ranges.hpp"
#include "entry_reader.hpp"
#include "file_system.hpp"
#include "unpack_workers.hpp"
#include "zip_errors.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;

namespace {

// Two threads inflate while this one checks paths and creates files in entry order.
constexpr std::size_t kWorkerThreads = 2;
constexpr std::size_t kLinkTargetLimit = 64 * 1024;
// The Unix file type bits of an entry's external attributes.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kOwnerExecute = 0100;

struct ArchiveCloser { void operator()(zip_t* archive) const { zip_discard(archive); } };
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

template <typename T> Result<T> in_archive_form(Result<T> result) {
    if (!result) return std::unexpected(archive_io(result.error()));
    return result;
}

// Refuses an existing link on the way: it is never followed.
InstallerError refuse_link(const fs::path& link) {
    const auto target = file_system::read_link(link);
    if (!target) return archive_io(target.error());
    return invalid_archive(link_target_escapes(*target) ? "Invalid symlink target path" : "Invalid base path");
}

struct EntryInfo {
    std::string name;
    bool is_link = false;
    bool is_directory = false;
    file_system::FileMode mode = file_system::FileMode::Regular;
    EntryData data;
};

Result<EntryInfo> read_entry_info(zip_t* archive, zip_uint64_t index, const EntryRange& range) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return std::unexpected(archive_error(zip_get_error(archive)));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        return std::unexpected(InstallerError::archive(ArchiveFailure::Unsupported, "Password required to decrypt file"));
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
        return std::unexpected(InstallerError::archive(ArchiveFailure::Unsupported, "Compression method not supported"));
    }
    EntryInfo info;
    info.name = (stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "";
    info.is_directory = info.name.ends_with('/') || info.name.ends_with('\\');
    info.data.offset = range.data;
    info.data.compressed = range.end - range.data;
    info.data.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    info.data.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
    info.data.deflated = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_DEFLATE;
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) == 0 && host == ZIP_OPSYS_UNIX) {
        const std::uint32_t unix_mode = attributes >> 16;
        info.is_link = (unix_mode & kTypeMask) == kTypeLink;
        // Only the owner-execute bit is taken over; nothing else from the archive applies.
        if (unix_mode & kOwnerExecute) info.mode = file_system::FileMode::Executable;
    }
    return info;
}

Result<Archive> open_archive(const fs::path& path) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip takes the name in UTF-8 on every system (on Windows it converts to UTF-16 itself).
    zip_source_t* source = zip_source_file_create(path_utf8(path).c_str(), 0, -1, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        InstallerError failure = archive_error(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(failure));
    }
    zip_error_fini(&error);
    return Archive(archive);
}

InstallerError no_room_to_unpack(std::uint64_t total, std::uint64_t free) {
    return InstallerError::archive(ArchiveFailure::Io, "not enough free space to unpack " + std::to_string(total) +
                                                           " bytes (" + std::to_string(free) + " bytes free)");
}

struct ArchiveBounds {
    std::vector<EntryRange> ranges;  // where each entry's data lies
    std::uint64_t total = 0;         // the declared sizes, added up
};

// Refuses, before anything is unpacked, an archive whose entries share data (a small file
// that would unpack to far more) or whose declared sizes exceed the destination's free space
// less the reserve. Answers where each entry's data lies.
Result<ArchiveBounds> check_archive_bounds(zip_t* archive, const fs::path& archive_path, const fs::path& destination,
                                           const DiskSpace& space) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    ArchiveBounds bounds;
    DRUVANTA_TRY_ASSIGN(bounds.ranges, read_entry_ranges(archive_path));
    const std::vector<EntryRange>& ranges = bounds.ranges;
    if (ranges.size() != static_cast<std::size_t>(count)) return std::unexpected(invalid_archive("Inconsistent central directory"));
    if (ranges_overlap(ranges)) return std::unexpected(invalid_archive("Overlapping entries"));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            return std::unexpected(archive_error(zip_get_error(archive)));
        }
        // The data is read where this directory reader found it: both readers must agree.
        const EntryRange& range = ranges[static_cast<std::size_t>(i)];
        if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size != range.end - range.data) {
            return std::unexpected(invalid_archive("Inconsistent central directory"));
        }
        // Every entry writes exactly its declared size (the reader refuses more and fewer), so
        // the sum is what the unpack needs.
        const std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        bounds.total = size > UINT64_MAX - bounds.total ? UINT64_MAX : bounds.total + size;
    }
    if (const auto free = space.short_of_room(destination, bounds.total)) {
        return std::unexpected(no_room_to_unpack(bounds.total, *free));
    }
    return bounds;
}

// Unpacks entries in central-directory order: this thread checks each entry's path and creates
// its directories, links and files, so every check sees what the entries before it made; the
// workers fill the files. An entry that would replace something first waits for the workers,
// so nothing an earlier entry wrote is ever replaced by a later entry that does not count.
// When an entry fails, whatever later entries created is removed again.
class Unpacker {
public:
    Unpacker(zip_t* archive, fs::path root, std::vector<EntryRange> ranges, EntryReader reader,
             std::unique_ptr<UnpackWorkers> workers)
        : m_archive(archive), m_root(std::move(root)), m_ranges(std::move(ranges)), m_reader(std::move(reader)),
          m_workers(std::move(workers)) {}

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

    // Makes sure path is a real directory below the destination, creating it when missing.
    Result<void> enter_directory(std::size_t index, const fs::path& path) {
        DRUVANTA_TRY_ASSIGN(const EntryKind kind, in_archive_form(file_system::entry_kind(path)));
        switch (kind) {
        case EntryKind::Missing: {
            auto created = file_system::create_new_directory(path);
            if (created) {
                m_created.push_back({index, path, true});
                return {};
            }
            // Another entry may name the same directory: only a failure to have it counts.
            if (!file_system::is_directory(path)) return std::unexpected(archive_io(created.error()));
            return {};
        }
        case EntryKind::Link: return std::unexpected(refuse_link(path));
        case EntryKind::Directory: return {};
        default: return std::unexpected(archive_io(InstallerError::io_from_errno(ENOTDIR)));
        }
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
        const auto components = entry_components(info.name);
        if (!components || components->empty()) return std::unexpected(invalid_archive("Invalid file path"));

        fs::path path = m_root;
        for (std::size_t i = 0; i + 1 < components->size(); ++i) {
            path /= (*components)[i];
            DRUVANTA_TRY(enter_directory(index, path));
        }
        path /= components->back();
        const auto existing = file_system::entry_kind(path);
        if (existing && *existing == EntryKind::Link) return std::unexpected(refuse_link(path));
        if (existing && *existing != EntryKind::Missing) DRUVANTA_TRY(settle());

        if (info.is_link) {
            DRUVANTA_TRY_ASSIGN(const std::string target, link_target(info.data));
            if (!is_valid_utf8(target)) return std::unexpected(invalid_archive("Invalid UTF-8 as symlink target"));
            // A link is created as written; entries that would pass through it are refused later.
            DRUVANTA_TRY(in_archive_form(file_system::create_link(target, path)));
            m_created.push_back({index, path, false});
            return {};
        }
        if (info.is_directory) return enter_directory(index, path);

        DRUVANTA_TRY_ASSIGN(file_system::OutputFile out, in_archive_form(file_system::OutputFile::create_new(path, info.mode)));
        m_created.push_back({index, path, false});
        m_workers->submit(FileJob{index, info.data, std::move(out)});
        return {};
    }

    // Removes, newest first, what the entries after the failed one created: they were never
    // reached in entry order. Nothing of theirs replaced anything, so removing is enough.
    void undo_after(std::size_t failed) {
        for (auto it = m_created.rbegin(); it != m_created.rend() && it->index > failed; ++it) {
            (void)(it->directory ? file_system::remove_tree(it->path) : file_system::remove_file(it->path));
        }
    }

    zip_t* m_archive;
    fs::path m_root;
    std::vector<EntryRange> m_ranges;
    EntryReader m_reader;
    std::unique_ptr<UnpackWorkers> m_workers;
    std::vector<Created> m_created;
};

}  // namespace

Result<void> extract_archive(const fs::path& archive_path, const fs::path& destination, const DiskSpace& space) {
    DRUVANTA_TRY(in_archive_form(file_system::create_directories(destination)));
    DRUVANTA_TRY_ASSIGN(const fs::path root, in_archive_form(file_system::canonical_path(destination)));
    DRUVANTA_TRY_ASSIGN(const Archive archive, open_archive(archive_path));
    DRUVANTA_TRY_ASSIGN(ArchiveBounds bounds, check_archive_bounds(archive.get(), archive_path, root, space));
    DRUVANTA_TRY_ASSIGN(EntryReader reader, EntryReader::open(archive_path));
    // Others may fill the disk meanwhile: every block stops at the reserve as well.
    const std::uint64_t total = bounds.total;
    auto keep_reserve = [&space, root, total](std::size_t bytes) -> Result<void> {
        if (const auto free = space.short_of_room(root, bytes)) return std::unexpected(no_room_to_unpack(total, *free));
        return {};
    };
    DRUVANTA_TRY_ASSIGN(auto workers, UnpackWorkers::start(archive_path, kWorkerThreads, std::move(keep_reserve)));
    Unpacker unpacker(archive.get(), root, std::move(bounds.ranges), std::move(reader), std::move(workers));
    return unpacker.run();
}

}  // namespace druvanta
