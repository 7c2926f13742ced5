#include <memory>

#include <zip.h>

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "entry_path.hpp"
#include "entry_ranges.hpp"
#include "file_system.hpp"
#include "zip_errors.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kLinkTargetLimit = 64 * 1024;
// The Unix file type bits of an entry's external attributes.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kOwnerExecute = 0100;

struct ArchiveCloser { void operator()(zip_t* archive) const { zip_discard(archive); } };
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
struct EntryCloser { void operator()(zip_file_t* file) const { zip_fclose(file); } };
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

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

// Makes sure path is a real directory below the destination, creating it when missing.
Result<void> enter_directory(const fs::path& path) {
    DRUVANTA_TRY_ASSIGN(const EntryKind kind, in_archive_form(file_system::entry_kind(path)));
    switch (kind) {
    case EntryKind::Missing: {
        auto created = file_system::create_new_directory(path);
        // Another entry may name the same directory: only a failure to have it counts.
        if (!created && !file_system::is_directory(path)) return std::unexpected(archive_io(created.error()));
        return {};
    }
    case EntryKind::Link: return std::unexpected(refuse_link(path));
    case EntryKind::Directory: return {};
    default: return std::unexpected(archive_io(InstallerError::io_from_errno(ENOTDIR)));
    }
}

struct EntryInfo {
    std::string name;
    bool is_link = false;
    bool is_directory = false;
    file_system::FileMode mode = file_system::FileMode::Regular;
    std::uint64_t size = 0;  // the declared uncompressed size
};

Result<EntryInfo> read_entry_info(zip_t* archive, zip_uint64_t index) {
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
    info.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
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

// Streams an entry's data to out (or into a text), which the CRC check at the end of the data
// validates. No more than the declared size is ever written.
Result<void> copy_entry_data(zip_t* archive, zip_uint64_t index, std::uint64_t declared_size,
                             file_system::OutputFile* out, std::string* into, char* buffer) {
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) return std::unexpected(archive_error(zip_get_error(archive)));
    std::uint64_t copied = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, kBufferSize);
        if (n < 0) return std::unexpected(archive_error(zip_file_get_error(entry.get())));
        if (n == 0) break;
        copied += static_cast<std::uint64_t>(n);
        if (copied > declared_size) return std::unexpected(invalid_archive("Entry larger than its declared size"));
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        if (into) {
            if (into->size() + bytes.size() > kLinkTargetLimit) return std::unexpected(invalid_archive("Invalid symlink target path"));
            into->append(bytes);
        } else {
            DRUVANTA_TRY(in_archive_form(out->write(bytes)));
        }
    }
    const int closed = zip_fclose(entry.release());
    if (closed != 0) return std::unexpected(archive_error_from_code(closed, 0));
    return {};
}

Result<void> extract_entry(zip_t* archive, zip_uint64_t index, const fs::path& destination, char* buffer) {
    DRUVANTA_TRY_ASSIGN(const EntryInfo info, read_entry_info(archive, index));
    const auto components = entry_components(info.name);
    if (!components || components->empty()) return std::unexpected(invalid_archive("Invalid file path"));

    fs::path path = destination;
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        path /= (*components)[i];
        DRUVANTA_TRY(enter_directory(path));
    }
    path /= components->back();
    const auto existing = file_system::entry_kind(path);
    if (existing && *existing == EntryKind::Link) return std::unexpected(refuse_link(path));

    if (info.is_link) {
        std::string target;
        DRUVANTA_TRY(copy_entry_data(archive, index, info.size, nullptr, &target, buffer));
        if (!is_valid_utf8(target)) return std::unexpected(invalid_archive("Invalid UTF-8 as symlink target"));
        // A link is created as written; entries that would pass through it are refused later.
        return in_archive_form(file_system::create_link(target, path));
    }
    if (info.is_directory) return enter_directory(path);

    DRUVANTA_TRY_ASSIGN(file_system::OutputFile out, in_archive_form(file_system::OutputFile::create_new(path, info.mode)));
    DRUVANTA_TRY(copy_entry_data(archive, index, info.size, &out, nullptr, buffer));
    return in_archive_form(out.close());
}

Result<Archive> open_archive(const fs::path& path) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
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

// Refuses, before anything is unpacked, an archive whose entries share data (a small file
// that would unpack to far more) or whose declared sizes exceed the destination's free space.
Result<void> check_archive_bounds(zip_t* archive, const fs::path& archive_path, const fs::path& destination) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    DRUVANTA_TRY_ASSIGN(const std::vector<EntryRange> ranges, read_entry_ranges(archive_path));
    if (ranges.size() != static_cast<std::size_t>(count)) return std::unexpected(invalid_archive("Inconsistent central directory"));
    if (ranges_overlap(ranges)) return std::unexpected(invalid_archive("Overlapping entries"));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            return std::unexpected(archive_error(zip_get_error(archive)));
        }
        const std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    }
    DRUVANTA_TRY_ASSIGN(const std::uint64_t free, in_archive_form(file_system::free_space(destination)));
    if (total > free) {
        return std::unexpected(InstallerError::archive(ArchiveFailure::Io, "not enough free space to unpack " +
                                                                               std::to_string(total) + " bytes (" +
                                                                               std::to_string(free) + " bytes free)"));
    }
    return {};
}

}  // namespace

Result<void> extract_archive(const fs::path& archive_path, const fs::path& destination) {
    DRUVANTA_TRY(in_archive_form(file_system::create_directories(destination)));
    DRUVANTA_TRY_ASSIGN(const fs::path root, in_archive_form(file_system::canonical_path(destination)));
    DRUVANTA_TRY_ASSIGN(const Archive archive, open_archive(archive_path));
    DRUVANTA_TRY(check_archive_bounds(archive.get(), archive_path, root));

    const auto buffer = std::make_unique<char[]>(kBufferSize);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        DRUVANTA_TRY(extract_entry(archive.get(), static_cast<zip_uint64_t>(i), root, buffer.get()));
    }
    return {};
}

}  // namespace druvanta
