/*
 * Settles whether entries unpacked from a stream are kept, and gives them the modes and links that
 * only the central directory tells. StreamingUnpack's keep() takes one of two routes:
 * check_with_zip_reader when the directory went unchecked as it arrived, or apply_change for each
 * deferred change when it agreed. Either one answers a StreamStop on failure, after which
 * complete() clears the destination and extracts the archive from the file.
 */
#include "streamed_verdict.hpp"

#include "druvanta/text.hpp"
#include "archive_directory.hpp"
#include "entry_path.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

std::unexpected<StreamStop> stop(StreamStop reason) { return std::unexpected(reason); }

}  // namespace

std::expected<void, StreamStop> check_with_zip_reader(file_system::InputFile& archive_file, const fs::path& root,
                                                      ConfinedDirectory& below, const DiskSpace& space,
                                                      EntryLedger& unpacked) {
    auto archive = open_archive(archive_file);
    if (!archive) return stop(StreamStop::ArchiveRefused);
    // Free space is measured with the entries already written: a tight disk makes this fail
    // where extract_archive, starting empty, decides.
    auto bounds = check_archive_bounds(archive->get(), archive_file, root, space);
    if (!bounds) return stop(StreamStop::ArchiveRefused);
    if (bounds->ranges.size() != unpacked.entries()) return stop(StreamStop::DirectoryDisagrees);
    // The directory's facts go into a second ledger, so that comparing two digests covers every
    // entry without keeping a list of them.
    EntryLedger listed;
    for (std::size_t i = 0; i < bounds->ranges.size(); ++i) {
        const EntryRange& range = bounds->ranges[i];
        auto info = read_entry_info(archive->get(), i, range);
        if (!info) return stop(StreamStop::ArchiveRefused);
        if (info->is_link) return stop(StreamStop::LinkInDirectory);
        listed.add(info->name, info->data.deflated, info->data.crc, info->data.compressed, info->data.size, range.begin);
    }
    // A digest that could not be made counts as a disagreement, tested before either is
    // dereferenced.
    const auto streamed_digest = unpacked.finish();
    const auto listed_digest = listed.finish();
    if (!streamed_digest || !listed_digest || *streamed_digest != *listed_digest) {
        return stop(StreamStop::DirectoryDisagrees);
    }
    // Modes wait for a second pass: a mismatch in the last entry must be found before the first
    // file is changed.
    for (std::size_t i = 0; i < bounds->ranges.size(); ++i) {
        auto info = read_entry_info(archive->get(), i, bounds->ranges[i]);
        if (!info || info->is_directory) continue;
        const auto path = entry_destination(fs::path(), info->name);
        if (!path) return stop(StreamStop::UnsafeName);
        if (!below.set_mode(*path, info->mode)) return stop(StreamStop::FileSystem);
    }
    return {};
}

std::expected<void, StreamStop> apply_change(ConfinedDirectory& below, const DeferredChange& change) {
    const auto path = entry_destination(fs::path(), change.name);
    if (!path) return stop(StreamStop::UnsafeName);
    if (!change.link) {
        if (!below.set_mode(*path, file_system::FileMode::Executable)) return stop(StreamStop::FileSystem);
        return {};
    }
    // The file's content is the link's target, so it is read and checked before the file is
    // removed to free its name for the link.
    const auto target = below.read_small_regular_file(*path, kLinkTargetLimit);
    if (!target || !is_valid_utf8(*target)) return stop(StreamStop::LinkTarget);
    if (!below.remove_file(*path) || !below.create_link(*target, *path)) return stop(StreamStop::FileSystem);
    return {};
}

}  // namespace druvanta
