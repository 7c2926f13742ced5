#include "streaming_unpack.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "druvanta/utf8_path.hpp"
#include "archive_directory.hpp"
#include "checked_inflate.hpp"
#include "confined_directory.hpp"
#include "entry_ledger.hpp"
#include "entry_path.hpp"
#include "file_system.hpp"
#include "hand_off.hpp"
#include "small_file_worker.hpp"
#include "streamed_directory.hpp"
#include "worker_thread.hpp"
#include "zip_records.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;

namespace {

using namespace zip_records;

constexpr std::size_t kBlockSize = 1024 * 1024;
constexpr std::size_t kBlocks = 8;
constexpr std::size_t kKnownDirectoriesLimit = 4096;
constexpr std::size_t kLinkTargetLimit = 64 * 1024;
// General-purpose flags the stream cannot take: encryption (traditional and strong) and sizes
// that follow the data instead of preceding it.
constexpr std::uint16_t kFlagsNotStreamed = 0x0001 | 0x0008 | 0x0040;

}  // namespace

struct StreamingUnpack::State final : ArchiveBytes {
    fs::path root;
    // Every step below root goes through it: no step passes through a link.
    std::optional<ConfinedDirectory> below;
    DiskSpace space;
    // The archive's bytes between the caller and the unpacking thread, and the blocks on their
    // way back. Both are closed when the unpacking thread gave up or finished: bytes are no
    // longer wanted.
    HandOff<std::string> full{kBlocks};
    HandOff<std::string> free{kBlocks};
    std::string filling;
    // The unpacking thread's own.
    std::string reading;   // the block being read
    bool holding = false;  // whether reading is a block to be given back
    std::size_t read_at = 0;
    std::uint64_t position = 0;  // of the next byte in the archive
    bool gave_up = false;
    std::size_t room = 0;  // bytes known to fit above the reserve
    EntryLedger ledger;
    std::uint64_t directory_at = 0;
    StreamedEnd end;
    std::unordered_set<fs::path::string_type> known_directories;
    file_system::ModeAtCreation mode_at_creation = file_system::ModeAtCreation::Masked;
    std::unique_ptr<SmallFileWorker> worker;  // none where its thread could not start
    std::string small_data;                   // a small file's compressed data on its way to the worker
    Inflater inflater;
    std::optional<std::thread> thread;

    // Up to max bytes of the archive, at least one unless it ended; valid until the next call.
    std::string_view take(std::size_t max);
    bool read_exactly(unsigned char* into, std::size_t size) override;
    bool at_end() override { return take(1).empty(); }
    bool skip(std::uint64_t size);
    void run();
    bool unpack_next(bool& at_directory);
    bool enter_directory(const fs::path& path);
    bool write_data(file_system::OutputFile& out, const EntryData& data);
    bool write_block(file_system::OutputFile& out, const unsigned char* bytes, std::size_t size);
    bool keep_room(std::size_t size);
    bool hand_over_small(file_system::OutputFile file, bool deflated, std::uint32_t crc, std::uint64_t compressed,
                         std::uint64_t size);
    void stop();
    bool agrees_with_directory(const fs::path& archive_path);
    bool apply(const DeferredChange& change);
};

std::string_view StreamingUnpack::State::take(std::size_t max) {
    if (read_at == reading.size()) {
        if (holding) {
            reading.clear();
            (void)free.put(std::move(reading));
            holding = false;
        }
        auto next = full.take();
        if (!next) return {};
        reading = std::move(*next);
        holding = true;
        read_at = 0;
    }
    const std::size_t n = std::min(max, reading.size() - read_at);
    const std::string_view bytes(reading.data() + read_at, n);
    read_at += n;
    position += n;
    return bytes;
}

bool StreamingUnpack::State::read_exactly(unsigned char* into, std::size_t size) {
    while (size > 0) {
        const std::string_view bytes = take(size);
        if (bytes.empty()) return false;
        std::memcpy(into, bytes.data(), bytes.size());
        into += bytes.size();
        size -= bytes.size();
    }
    return true;
}

bool StreamingUnpack::State::skip(std::uint64_t size) {
    while (size > 0) {
        const std::string_view bytes = take(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlockSize)));
        if (bytes.empty()) return false;
        size -= bytes.size();
    }
    return true;
}

void StreamingUnpack::State::stop() {
    full.close();
    free.close();
}

void StreamingUnpack::State::run() {
    mode_at_creation = file_system::mode_at_creation();
    bool at_directory = false;
    while (!at_directory) {
        if (!unpack_next(at_directory)) {
            gave_up = true;
            break;
        }
    }
    // The directory reads and changes the files: they are complete first.
    if (worker && !worker->finish()) {
        gave_up = true;
        at_directory = false;
    }
    if (at_directory) end = read_streamed_directory(*this, directory_at, ledger);
    stop();
}

// A directory found or made once stays one for the rest of the run, as in extract_archive.
bool StreamingUnpack::State::enter_directory(const fs::path& path) {
    if (known_directories.contains(path.native())) return true;
    const auto kind = below->entry_kind(path);
    if (!kind) return false;
    if (*kind == EntryKind::Missing) {
        if (!below->create_new_directory(path)) return false;
    } else if (*kind != EntryKind::Directory) {
        return false;
    }
    if (known_directories.size() >= kKnownDirectoriesLimit) known_directories.clear();
    known_directories.insert(path.native());
    return true;
}

// Unpacks the entry whose local header comes next; at_directory when the central directory
// comes instead. False where the stream gives up.
bool StreamingUnpack::State::unpack_next(bool& at_directory) {
    const std::uint64_t header_at = position;
    unsigned char header[kLocalSize];
    if (!read_exactly(header, 4)) return false;
    const std::uint64_t signature = little_endian(header, 4);
    if (signature == kCentralSignature && header_at > 0) {
        at_directory = true;
        directory_at = header_at;
        return true;
    }
    if (signature != kLocalSignature || !read_exactly(header + 4, kLocalSize - 4)) return false;
    const auto flags = static_cast<std::uint16_t>(little_endian(header + 6, 2));
    const std::uint64_t method = little_endian(header + 8, 2);
    const auto crc = static_cast<std::uint32_t>(little_endian(header + 14, 4));
    const std::uint64_t compressed = little_endian(header + 18, 4);
    const std::uint64_t size = little_endian(header + 22, 4);
    const std::size_t name_length = little_endian(header + 26, 2);
    const std::size_t extra_length = little_endian(header + 28, 2);
    if ((flags & kFlagsNotStreamed) || (method != 0 && method != 8) || compressed == 0xFFFFFFFF || size == 0xFFFFFFFF) {
        return false;
    }
    std::string name(name_length, '\0');
    if (!read_exactly(reinterpret_cast<unsigned char*>(name.data()), name_length) || !skip(extra_length)) return false;
    const bool deflated = method == 8;
    ledger.add(name, deflated, crc, compressed, size, header_at);

    const auto components = entry_components(name);
    if (!components || components->empty()) return false;
    fs::path path;  // below root
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        path /= utf8_path((*components)[i]);
        if (!enter_directory(path)) return false;
    }
    path /= utf8_path(components->back());
    if (is_directory_name(name)) return enter_directory(path) && skip(compressed);
    // Every file starts as plain data, whatever the archive will say of it.
    auto created = below->create_fresh(path, file_system::FileMode::Regular, mode_at_creation);
    if (!created || !*created) return false;
    if (worker && compressed > 0 && compressed <= SmallFileWorker::kCompressedLimit && size <= SmallFileWorker::kSizeLimit) {
        return hand_over_small(std::move(**created), deflated, crc, compressed, size);
    }
    return write_data(**created, EntryData{0, compressed, size, crc, deflated}) && (*created)->close().has_value();
}

// A small file is created here and filled by the worker: creating files is the larger part.
bool StreamingUnpack::State::hand_over_small(file_system::OutputFile file, bool deflated, std::uint32_t crc,
                                             std::uint64_t compressed, std::uint64_t size) {
    small_data.resize(static_cast<std::size_t>(compressed));
    if (!keep_room(static_cast<std::size_t>(size)) ||
        !read_exactly(reinterpret_cast<unsigned char*>(small_data.data()), small_data.size())) {
        return false;
    }
    worker->add(std::move(file), small_data, deflated, crc, size);
    return !worker->failed();
}

bool StreamingUnpack::State::keep_room(std::size_t size) {
    // Room is measured for a block at a time and used up by many small files, so that the
    // reserve is kept without measuring for each of them.
    if (size > room) {
        const std::size_t wanted = std::max(size, kBlockSize);
        if (space.short_of_room(root, wanted)) return false;
        room = wanted;
    }
    room -= size;
    return true;
}

bool StreamingUnpack::State::write_block(file_system::OutputFile& out, const unsigned char* bytes, std::size_t size) {
    return keep_room(size) && out.write(std::string_view(reinterpret_cast<const char*>(bytes), size)).has_value();
}

// Takes only data that ends exactly where its header says, with its size and CRC-32: every
// other case is left to extract_archive, whose reader decides it.
bool StreamingUnpack::State::write_data(file_system::OutputFile& file, const EntryData& data) {
    struct GaveUp {};
    const auto written = checked_inflate<GaveUp>(
        inflater, data, StreamEnd::Exact,
        [this](std::size_t max) -> std::expected<std::span<const unsigned char>, GaveUp> {
            const std::string_view bytes = take(max);
            return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        },
        [this, &file](std::span<const unsigned char> bytes) -> std::expected<void, GaveUp> {
            if (!write_block(file, bytes.data(), bytes.size())) return std::unexpected(GaveUp{});
            return {};
        },
        [](InflateFault) { return GaveUp{}; });
    return written.has_value();
}

// Whether the central directory, read as extract_archive reads it, describes exactly the
// entries that were unpacked, with no link among them and no check of extract_archive failing.
// Then applies the modes: all of them, since the stream may have applied some from a directory
// the ZIP reader does not take.
bool StreamingUnpack::State::agrees_with_directory(const fs::path& archive_path) {
    auto archive = open_archive(archive_path);
    if (!archive) return false;
    // Free space is measured with the entries already written: a tight disk makes this fail
    // where extract_archive, starting empty, decides.
    auto bounds = check_archive_bounds(archive->get(), archive_path, root, space);
    if (!bounds || bounds->ranges.size() != ledger.entries()) return false;
    EntryLedger directory;
    for (std::size_t i = 0; i < bounds->ranges.size(); ++i) {
        const EntryRange& range = bounds->ranges[i];
        auto info = read_entry_info(archive->get(), i, range);
        if (!info || info->is_link) return false;
        directory.add(info->name, info->data.deflated, info->data.crc, info->data.compressed, info->data.size,
                      range.begin);
    }
    const auto streamed = ledger.finish();
    const auto listed = directory.finish();
    if (!streamed || !listed || *streamed != *listed) return false;
    for (std::size_t i = 0; i < bounds->ranges.size(); ++i) {
        auto info = read_entry_info(archive->get(), i, bounds->ranges[i]);
        if (!info || info->is_directory) continue;
        const auto path = entry_destination(fs::path(), info->name);
        if (!path || !below->set_mode(*path, info->mode)) return false;
    }
    return true;
}

// Does what the directory said of one unpacked file. A link arrived as a file holding its
// target, since only the directory tells them apart; no entry passed through it (the stream
// would have found a file in the way). A target the extraction refuses is left to it, for its
// error.
bool StreamingUnpack::State::apply(const DeferredChange& change) {
    const auto path = entry_destination(fs::path(), change.name);
    if (!path) return false;
    if (!change.link) return below->set_mode(*path, file_system::FileMode::Executable).has_value();
    const auto target = below->read_small_regular_file(*path, kLinkTargetLimit);
    return target && is_valid_utf8(*target) && below->remove_file(*path) && below->create_link(*target, *path);
}

StreamingUnpack::StreamingUnpack(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<StreamingUnpack> StreamingUnpack::start(const fs::path& destination, DiskSpace space) {
    auto state = std::make_unique<State>();
    state->space = std::move(space);
    state->root = destination;
    for (std::size_t i = 0; i + 1 < kBlocks; ++i) {
        std::string block;
        block.reserve(kBlockSize);
        (void)state->free.put(std::move(block));
    }
    state->filling.reserve(kBlockSize);
    bool ready = file_system::create_directories(destination).has_value();
    if (ready) {
        auto canonical = file_system::canonical_path(destination);
        ready = canonical.has_value();
        if (ready) state->root = *canonical;
    }
    if (ready) {
        auto opened = ConfinedDirectory::open(state->root);
        ready = opened.has_value();
        if (ready) state->below.emplace(std::move(*opened));
    }
    if (ready) {
        state->worker = SmallFileWorker::start();
        state->thread = worker_thread::start([raw = state.get()] { raw->run(); });
        ready = state->thread.has_value();
    }
    if (!ready) {
        state->gave_up = true;
        state->stop();
    }
    return std::unique_ptr<StreamingUnpack>(new StreamingUnpack(std::move(state)));
}

StreamingUnpack::~StreamingUnpack() {
    m_state->stop();
    if (m_state->thread) m_state->thread->join();
}

void StreamingUnpack::add(std::string_view bytes) {
    State& s = *m_state;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kBlockSize - s.filling.size());
        s.filling.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (s.filling.size() < kBlockSize) break;
        if (!s.full.put(std::move(s.filling))) {
            s.filling.clear();  // no longer wanted
            continue;
        }
        s.filling = s.free.take().value_or(std::string());
    }
}

Result<UnpackPath> StreamingUnpack::complete(const fs::path& archive_path) {
    State& s = *m_state;
    if (!s.filling.empty()) (void)s.full.put(std::move(s.filling));
    s.full.end();
    if (s.thread) {
        s.thread->join();
        s.thread.reset();
    }
    if (!s.gave_up) {
        // The directory as it arrived decides, unless it was not plain enough to judge there: then
        // the ZIP reader reads it from the file. An end record the reader might take for another
        // is left to the extraction altogether.
        switch (s.end.verdict) {
        case DirectoryVerdict::Agrees:
            if (end_record_is_unambiguous(archive_path, s.end.zip64) &&
                std::ranges::all_of(s.end.changes, [&s](const DeferredChange& change) { return s.apply(change); })) {
                return UnpackPath::Streamed;
            }
            break;
        case DirectoryVerdict::Unchecked:
            if (s.agrees_with_directory(archive_path)) return UnpackPath::Streamed;
            break;
        case DirectoryVerdict::Disagrees: break;
        }
    }
    // Whatever was unpacked goes; the archive is unpacked as if it had never streamed.
    DRUVANTA_TRY(file_system::remove_tree(s.root));
    DRUVANTA_TRY(extract_archive(archive_path, s.root, s.space));
    return UnpackPath::Extracted;
}

}  // namespace druvanta
