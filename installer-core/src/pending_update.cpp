/*
 * Keeps a downloaded setup executable in the updates directory beside a one-line record of its
 * version and SHA-256. A download lands under tmp, is hashed, renamed to its setup name and then
 * recorded, so the record is written after the file it names is in place. Later the setup is
 * handed out if the record parses, its version is above the caller's own and the file still has
 * the recorded digest; otherwise record and setups are deleted. Both paths end by clearing out the
 * setups of other versions.
 */
#include "druvanta/pending_update.hpp"

#include "confined_directory.hpp"
#include "download/download_below.hpp"
#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "druvanta/utf8_path.hpp"
#include "file_system.hpp"
#include "verify/sha256.hpp"

namespace druvanta {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordName = "pending";
// The fixed parts of a record take 81 bytes (8 + 8 + 64 + 1), which leaves 431 for the version.
constexpr std::size_t kRecordLimit = 512;
constexpr std::string_view kSetupPrefix = "setup-";
constexpr std::string_view kSetupSuffix = ".exe";

struct Record {
    std::string version;
    std::string sha256;
};

// parse_record must accept exactly this form, so the two change together.
std::string record_text(const Record& record) { return "version=" + record.version + " sha256=" + record.sha256 + "\n"; }

// Upper-case digits are refused because digests are compared as text with the lower-case output of
// file_digest.
bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// "version=V sha256=HEX\n"; none for anything else, or a version that is no plain file name.
std::optional<Record> parse_record(std::string_view text) {
    // The newline is the record's end mark: a record cut short has none and is refused.
    if (!text.ends_with('\n')) return std::nullopt;
    text.remove_suffix(1);
    // The prefix holds no space, so a space found lies at 8 or later and space - 8 cannot wrap. In
    // "version=1.2.0 sha256=..." it is at 13, which gives the five characters "1.2.0".
    const std::size_t space = text.rfind(' ');
    if (!text.starts_with("version=") || space == std::string_view::npos) return std::nullopt;
    Record record{std::string(text.substr(8, space - 8)), std::string(text.substr(space + 1))};
    if (!record.sha256.starts_with("sha256=")) return std::nullopt;
    record.sha256.erase(0, 7);
    // The version is checked on reading too, since it becomes part of a file name.
    if (!is_lower_hex_digest(record.sha256) || !check_version_name(record.version)) return std::nullopt;
    return record;
}

// The file's SHA-256 as lower-case hex, read through tree (never through a link); none when it
// cannot be read.
std::optional<std::string> file_digest(ConfinedDirectory& tree, const fs::path& relative) {
    auto file = tree.open_input(relative);
    if (!file) return std::nullopt;
    Sha256 digest;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const auto read = file->read(buffer.data(), buffer.size());
        // A failed read gives none, not the digest of the part read so far.
        if (!read) return std::nullopt;
        if (*read == 0) break;
        digest.add(std::string_view(buffer.data(), *read));
    }
    const auto bytes = digest.finish();
    if (!bytes) return std::nullopt;
    return hex_lower(*bytes);
}

bool is_setup_name(std::string_view name) { return name.starts_with(kSetupPrefix) && name.ends_with(kSetupSuffix); }

// Deletes every setup but keep (none: every setup), and the record when keep is none.
void remove_setups_but(ConfinedDirectory& tree, const std::optional<std::string>& keep) {
    // The record goes first, so a stop partway leaves setups without a record and not a record
    // without its setup.
    if (!keep) (void)tree.remove_file(fs::path(kRecordName));
    const auto names = tree.list_directory({});
    if (!names) return;
    for (const auto& name : *names) {
        // When keep is none it differs from every name, so all setups match. A failed delete is
        // passed over; the next call tries again.
        if (is_setup_name(name) && name != keep) (void)tree.remove_file(utf8_path(name));
    }
}

}  // namespace

Result<void> make_updates_directory(const fs::path& updates) { return file_system::create_directories(updates); }

std::string pending_setup_name(std::string_view version) {
    return std::string(kSetupPrefix) + std::string(version) + std::string(kSetupSuffix);
}

Result<PendingUpdate> download_pending_update(const fs::path& updates, ArtifactFetcher& fetcher, const std::string& url,
                                              std::string_view sha256, std::string_view version,
                                              const ProgressReporter& progress, const DiskSpace& space) {
    // Checked before anything else because the version goes into the file names below.
    DRUVANTA_TRY(check_version_name(version));
    DRUVANTA_TRY(file_system::create_directories(updates));
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory tree, ConfinedDirectory::open(updates));
    const std::string download_name = std::string(kSetupPrefix) + std::string(version) + ".download";
    const fs::path download = fs::path("tmp") / utf8_path(download_name);
    // The lambda gathers the failures of downloading, closing and reading back into one result, so
    // that the single cleanup below covers them all.
    Result<std::string> digest = [&]() -> Result<std::string> {
        DRUVANTA_TRY_ASSIGN(VerifiedDownload verified,
                            download_verified(tree, updates, fetcher, url, sha256, download_name, progress, space));
        // The bytes that matched, hashed again as they are now: what the record promises.
        DRUVANTA_TRY(verified.file.close());
        auto kept = file_digest(tree, download);
        if (!kept) return std::unexpected(InstallerError::io_described(download_name + " could not be read back"));
        return std::move(*kept);
    }();
    if (!digest) {
        (void)tree.remove_file(download);
        return std::unexpected(std::move(digest.error()));
    }
    const std::string setup_name = pending_setup_name(version);
    if (auto moved = tree.rename(download, utf8_path(setup_name)); !moved) {
        (void)tree.remove_file(download);
        return std::unexpected(std::move(moved.error()));
    }
    const Record record{std::string(version), *digest};
    if (auto written = tree.replace_file_atomically(fs::path(kRecordName), record_text(record),
                                                    file_system::temporary_suffix());
        !written) {
        // A setup without its record is never run: it goes rather than wait for a later tidy-up.
        (void)tree.remove_file(utf8_path(setup_name));
        return std::unexpected(std::move(written.error()));
    }
    // Other setups go last: when an earlier step fails, a pending update of another version still
    // has its record and its file.
    remove_setups_but(tree, setup_name);
    return PendingUpdate{record.version, record.sha256, updates / utf8_path(setup_name)};
}

// None means that nothing usable is pending, and by then the leftovers have been deleted, unless
// the directory could not be opened. With own version 1.4.0 a record for 1.4.0 is dropped, and so
// is 1.4.0+b2, because precedence ignores build metadata.
std::optional<PendingUpdate> verified_pending_update(const fs::path& updates, const Version& own_version) {
    auto tree = ConfinedDirectory::open(updates);
    if (!tree) return std::nullopt;
    const auto text = tree->read_small_regular_file(fs::path(kRecordName), kRecordLimit);
    const auto record = text ? parse_record(*text) : std::nullopt;
    const auto above_own = [&] {
        const auto version = parse_version(record->version);
        return version && precedence(*version, own_version) == std::strong_ordering::greater;
    };
    // The test for a record must come first: above_own dereferences it.
    if (!record || !above_own()) {
        remove_setups_but(*tree, std::nullopt);
        return std::nullopt;
    }
    const std::string setup_name = pending_setup_name(record->version);
    // A missing or unreadable setup gives no digest, which also counts as a mismatch.
    if (file_digest(*tree, utf8_path(setup_name)) != record->sha256) {
        remove_setups_but(*tree, std::nullopt);
        return std::nullopt;
    }
    remove_setups_but(*tree, setup_name);
    return PendingUpdate{record->version, record->sha256, updates / utf8_path(setup_name)};
}

// Hashes the file afresh against the digest already handed out. The record is not read again and
// nothing is deleted; just the file name of pending.setup is used, looked up below updates.
bool still_verified(const fs::path& updates, const PendingUpdate& pending) {
    auto tree = ConfinedDirectory::open(updates);
    if (!tree) return false;
    return file_digest(*tree, pending.setup.filename()) == pending.sha256;
}

}  // namespace druvanta
