#include "archive_directory.hpp"

#include <algorithm>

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

namespace {

// The ZIP reader's source: the open archive file, read at the reader's position.
struct FileSource {
    file_system::InputFile& file;
    std::uint64_t size;
    std::uint64_t at = 0;
    zip_error_t error{};
};

zip_int64_t read_file_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    FileSource& source = *static_cast<FileSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: source.at = 0; return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, source.size - std::min(source.at, source.size)));
        const auto n = source.file.read_at(source.at, static_cast<char*>(data), want);
        if (!n) {
            zip_error_set(&source.error, ZIP_ER_READ, 0);
            return -1;
        }
        source.at += *n;
        return static_cast<zip_int64_t>(*n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->size = source.size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(source.at, source.size, data, length, &source.error);
        if (to < 0) return -1;
        source.at = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(source.at);
    case ZIP_SOURCE_ACCEPT_EMPTY: return 0;  // an empty file is no archive, as for a file by name
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source.error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source.error);
        delete &source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

Result<Archive> open_archive(file_system::InputFile& file) {
    const auto size = file.size();
    if (!size) return std::unexpected(archive_io(size.error()));
    zip_error_t error;
    zip_error_init(&error);
    auto* state = new FileSource{file, *size};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function_create(read_file_source, state, &error);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        // The reader's "not found" in an archive it has open is the ZIP64 field it looked
        // for, which a size or offset of 0xFFFFFFFF says holds the real value.
        const bool no_zip64_field = zip_error_code_zip(&error) == ZIP_ER_NOENT;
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
Result<ArchiveBounds> check_archive_bounds(zip_t* archive, file_system::InputFile& file, const fs::path& destination,
                                           const DiskSpace& space) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    ArchiveBounds bounds;
    DRUVANTA_TRY_ASSIGN(bounds.ranges, read_entry_ranges(file));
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
