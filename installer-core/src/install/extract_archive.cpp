#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "entry_path.hpp"
#include "file_descriptor.hpp"
#include "zip_errors.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kLinkTargetLimit = 64 * 1024;

struct ArchiveCloser { void operator()(zip_t* archive) const { zip_discard(archive); } };
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
struct EntryCloser { void operator()(zip_file_t* file) const { zip_fclose(file); } };
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

InstallerError file_system_error(int error_number) {
    return InstallerError::archive(ArchiveFailure::Io, os_error_text(error_number));
}

// Refuses an existing link on the way: it is never followed.
InstallerError refuse_link(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return file_system_error(ec.value());
    return invalid_archive(link_target_escapes(target.string()) ? "Invalid symlink target path" : "Invalid base path");
}

// Makes sure path is a real directory below the destination, creating it when missing.
Result<void> enter_directory(const fs::path& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) return std::unexpected(file_system_error(errno));
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(file_system_error(errno));
        return {};
    }
    if (S_ISLNK(status.st_mode)) return std::unexpected(refuse_link(path));
    if (!S_ISDIR(status.st_mode)) return std::unexpected(file_system_error(ENOTDIR));
    return {};
}

struct EntryInfo {
    std::string name;
    bool is_link = false;
    bool is_directory = false;
    mode_t mode = 0644;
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
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) == 0 && host == ZIP_OPSYS_UNIX) {
        const mode_t unix_mode = static_cast<mode_t>(attributes >> 16);
        info.is_link = S_ISLNK(unix_mode);
        // Only the owner-execute bit is taken over; nothing else from the archive applies.
        if (unix_mode & S_IXUSR) info.mode = 0755;
    }
    return info;
}

// Streams an entry's data to out, which the CRC check at the end of the data validates.
Result<void> copy_entry_data(zip_t* archive, zip_uint64_t index, int out, std::string* into, char* buffer) {
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) return std::unexpected(archive_error(zip_get_error(archive)));
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, kBufferSize);
        if (n < 0) return std::unexpected(archive_error(zip_file_get_error(entry.get())));
        if (n == 0) break;
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        if (into) {
            if (into->size() + bytes.size() > kLinkTargetLimit) return std::unexpected(invalid_archive("Invalid symlink target path"));
            into->append(bytes);
        } else if (const int error = write_all_or_errno(out, bytes)) {
            return std::unexpected(file_system_error(error));
        }
    }
    const int closed = zip_fclose(entry.release());
    if (closed != 0) return std::unexpected(archive_error_from_code(closed, 0));
    return {};
}

Result<void> extract_entry(zip_t* archive, zip_uint64_t index, const fs::path& destination, char* buffer) {
    auto info = read_entry_info(archive, index);
    if (!info) return std::unexpected(std::move(info.error()));
    const auto components = entry_components(info->name);
    if (!components || components->empty()) return std::unexpected(invalid_archive("Invalid file path"));

    fs::path path = destination;
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        path /= (*components)[i];
        DRUVANTA_TRY(enter_directory(path));
    }
    path /= components->back();
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return std::unexpected(refuse_link(path));

    if (info->is_link) {
        std::string target;
        DRUVANTA_TRY(copy_entry_data(archive, index, -1, &target, buffer));
        if (!is_valid_utf8(target)) return std::unexpected(invalid_archive("Invalid UTF-8 as symlink target"));
        // A link is created as written; entries that would pass through it are refused later.
        if (::symlink(target.c_str(), path.c_str()) != 0) return std::unexpected(file_system_error(errno));
        return {};
    }
    if (info->is_directory) return enter_directory(path);

    FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, info->mode));
    if (!out) return std::unexpected(file_system_error(errno));
    if (::fchmod(out.get(), info->mode) != 0) return std::unexpected(file_system_error(errno));
    DRUVANTA_TRY(copy_entry_data(archive, index, out.get(), nullptr, buffer));
    if (::close(out.release()) != 0) return std::unexpected(file_system_error(errno));
    return {};
}

}  // namespace

Result<void> extract_archive(int archive_fd, const fs::path& destination) {
    FileDescriptor owned(archive_fd);
    std::error_code ec;
    fs::create_directories(destination, ec);
    const fs::path root = ec ? fs::path{} : fs::canonical(destination, ec);
    if (ec) return std::unexpected(InstallerError::archive(ArchiveFailure::Io, os_error_text(ec.value())));

    int error = 0;
    Archive archive(zip_fdopen(owned.get(), ZIP_RDONLY, &error));
    if (!archive) return std::unexpected(archive_error_from_code(error, errno));
    owned.release();  // the archive owns the descriptor now

    const auto buffer = std::make_unique<char[]>(kBufferSize);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        DRUVANTA_TRY(extract_entry(archive.get(), static_cast<zip_uint64_t>(i), root, buffer.get()));
    }
    return {};
}

}  // namespace druvanta
