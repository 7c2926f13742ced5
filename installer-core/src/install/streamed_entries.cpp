#include "streamed_entries.hpp"

#include <algorithm>

#include "entry_path.hpp"
#include "zip_records.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using namespace zip_records;

namespace {

std::unexpected<StreamStop> stop(StreamStop reason) { return std::unexpected(reason); }

// The UTF-16 code units of the names kept to compare them ignoring letter case (2 MiB).
constexpr std::size_t kNamesLimit = 1024 * 1024;

// Why a local header cannot be streamed, if it cannot.
std::optional<StreamStop> not_streamable(const LocalHeader& header) {
    if (header.flags & (kFlagEncrypted | kFlagStrongEncryption)) return StreamStop::Encrypted;
    if (header.flags & kFlagDataDescriptor) return StreamStop::DataDescriptor;
    if (header.method != 0 && header.method != 8) return StreamStop::Method;
    if (header.compressed == kSaturated32 || header.size == kSaturated32) return StreamStop::Zip64Sizes;
    return std::nullopt;
}

// Whatever keeps an entry from its place is left to the extraction, which words it.
StreamStop stop_for(const PlaceFailure& failure) {
    switch (failure.fault) {
    case PlaceFault::UnsafeName: return StreamStop::UnsafeName;
    case PlaceFault::Link:
    case PlaceFault::NotDirectory: return StreamStop::NameSeenTwice;
    case PlaceFault::FileSystem: break;
    }
    return StreamStop::FileSystem;
}

}  // namespace

StreamedEntries::StreamedEntries(fs::path root, ConfinedDirectory& below, DiskSpace space)
    : m_root(std::move(root)), m_placer(below), m_space(std::move(space)), m_declared_room(m_root, m_space),
      m_worker(SmallFileWorker::start()) {}

std::expected<std::uint64_t, StreamStop> StreamedEntries::unpack(ArchiveStream& bytes) {
    if (m_worker) bytes.before_waiting([this] { m_worker->hand_over(); });
    std::expected<bool, StreamStop> at_directory = false;
    std::uint64_t directory_at = 0;
    while (at_directory && !*at_directory) {
        directory_at = bytes.position();
        at_directory = unpack_next(bytes);
    }
    // The directory reads and changes the files: they are complete first. A failure of the
    // worker's came first, since it fills files handed over earlier.
    bytes.before_waiting({});
    if (m_worker && !m_worker->finish()) return stop(m_worker->failure().value_or(StreamStop::FileSystem));
    if (!at_directory) return std::unexpected(at_directory.error());
    return directory_at;
}

std::expected<bool, StreamStop> StreamedEntries::unpack_next(ArchiveStream& bytes) {
    const std::uint64_t header_at = bytes.position();
    unsigned char fixed[kLocalSize];
    if (!bytes.read_exactly(fixed, 4)) return stop(StreamStop::ArchiveEndsEarly);
    const std::uint64_t signature = little_endian(fixed, 4);
    if (signature == kCentralSignature && header_at > 0) return true;
    if (signature != kLocalSignature) return stop(StreamStop::UnexpectedRecord);
    if (!bytes.read_exactly(fixed + 4, kLocalSize - 4)) return stop(StreamStop::ArchiveEndsEarly);
    const LocalHeader header = local_header(fixed);
    if (const auto reason = not_streamable(header)) return stop(*reason);
    std::string name(header.name_length, '\0');
    if (!bytes.read_exactly(reinterpret_cast<unsigned char*>(name.data()), name.size()) ||
        !bytes.skip(header.extra_length)) {
        return stop(StreamStop::ArchiveEndsEarly);
    }
    const EntryData data{0, header.compressed, header.size, header.crc, header.method == 8};
    m_ledger.add(name, data.deflated, data.crc, data.compressed, data.size, header_at);
    // The directory's sizes come last: until then the headers' sizes, added up, keep the disk
    // from filling with data that may never be trusted.
    if (!m_declared_room.admit(data.size)) return stop(StreamStop::ShortOfSpace);

    const auto place = EntryPlacer::locate(name);
    if (!place) return stop(stop_for(place.error()));
    // Where letter case is ignored, a name one of an earlier entry's paths takes is left to the
    // extraction, which refuses it before it writes anything; the names are kept within a bound.
    if (!m_names.add(place->components)) return stop(StreamStop::NameSeenTwice);
    if (m_names.kept() > kNamesLimit) return stop(StreamStop::ManyNames);
    if (const auto way = m_placer.make_way(*place); !way) return stop(stop_for(way.error()));
    if (is_directory_name(name)) {
        if (const auto made = m_placer.place_directory(place->path); !made) return stop(stop_for(made.error()));
        if (!bytes.skip(data.compressed)) return stop(StreamStop::ArchiveEndsEarly);
        return false;
    }
    // Every file starts as plain data, whatever the archive will say of it.
    auto created = m_placer.create_file(place->path, file_system::FileMode::Regular);
    if (!created) return stop(stop_for(created.error()));
    if (!*created) return stop(StreamStop::NameSeenTwice);
    if (m_worker && data.compressed > 0 && data.compressed <= SmallFileWorker::kCompressedLimit &&
        data.size <= SmallFileWorker::kSizeLimit) {
        DRUVANTA_TRY(hand_over_small(bytes, std::move(**created), data));
        return false;
    }
    DRUVANTA_TRY(write_data(bytes, **created, data));
    if (!(*created)->close()) return stop(StreamStop::FileSystem);
    return false;
}

// A small file is created here and filled by the worker, from its data where it arrived:
// creating files is the larger part.
StreamedEntries::Step StreamedEntries::hand_over_small(ArchiveStream& bytes, file_system::OutputFile file,
                                                       const EntryData& data) {
    DRUVANTA_TRY(keep_room(static_cast<std::size_t>(data.size)));
    auto compressed = bytes.take_held(static_cast<std::size_t>(data.compressed));
    if (!compressed) return stop(StreamStop::ArchiveEndsEarly);
    m_worker->add(std::move(file), std::move(*compressed), data.deflated, data.crc, data.size);
    if (const auto failure = m_worker->failure()) return stop(*failure);
    return {};
}

StreamedEntries::Step StreamedEntries::keep_room(std::size_t size) {
    // Room is measured for a block at a time and used up by many small files, so that the
    // reserve is kept without measuring for each of them.
    if (size > m_room) {
        const std::size_t wanted = std::max(size, BlockPool::kBlockSize);
        if (m_space.short_of_room(m_root, wanted)) return stop(StreamStop::ShortOfSpace);
        m_room = wanted;
    }
    m_room -= size;
    return {};
}

// Takes only data that ends exactly where its header says, with its size and CRC-32: every
// other case is left to extract_archive, whose reader decides it.
StreamedEntries::Step StreamedEntries::write_data(ArchiveStream& bytes, file_system::OutputFile& file,
                                                  const EntryData& data) {
    return checked_inflate<StreamStop>(
        m_inflater, data, StreamEnd::Exact,
        [&bytes](std::size_t max) -> std::expected<std::span<const unsigned char>, StreamStop> {
            const std::string_view taken = bytes.take(max);
            return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(taken.data()), taken.size());
        },
        [this, &file](std::span<const unsigned char> block) -> Step {
            DRUVANTA_TRY(keep_room(block.size()));
            if (!file.write(std::string_view(reinterpret_cast<const char*>(block.data()), block.size()))) {
                return stop(StreamStop::FileSystem);
            }
            return {};
        },
        [](InflateFault fault) {
            return fault == InflateFault::SourceEnded ? StreamStop::ArchiveEndsEarly : StreamStop::DataDisagrees;
        });
}

}  // namespace druvanta
