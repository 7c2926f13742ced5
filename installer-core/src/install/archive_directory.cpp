#include "archive_directory.hpp"

#include "druvanta/utf8_path.hpp"

#include "entry_path.hpp"
#include "zip_errors.hpp"
#include "zip_records.hpp"

namespace druvanta {

namespace fs = std::filesystem;

using namespace zip_records;

namespace {

constexpr std::string_view kMissingZip64Field = "Missing ZIP64 extra field for a saturated size or offset";

}  // namespace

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
    info.is_directory = is_directory_name(info.name);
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
        // The reader's "not found" of an archive that is there is the ZIP64 field it looked
        // for, which a size or offset of 0xFFFFFFFF says holds the real value.
        const bool no_zip64_field = zip_error_code_zip(&error) == ZIP_ER_NOENT && file_system::exists(path);
        InstallerError failure = no_zip64_field ? invalid_archive(std::string(kMissingZip64Field)) : archive_error(&error);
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

}  // namespace druvanta
