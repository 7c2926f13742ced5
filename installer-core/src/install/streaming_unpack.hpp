#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "druvanta/disk_space.hpp"
#include "druvanta/stream_stop.hpp"
#include "druvanta/installer_error.hpp"
#include "block_pool.hpp"
#include "confined_directory.hpp"
#include "file_system.hpp"

namespace druvanta {

// How complete() made the destination.
enum class UnpackPath { Streamed, Extracted };

// Unpacks a ZIP archive into a new directory while the archive's bytes arrive, so that the
// unpacking overlaps the download. A thread of its own reads the local headers in archive
// order and inflates each entry as its bytes come in; a second one fills the small files.
// Whatever it cannot take with certainty (encrypted entries, data descriptors, methods other
// than stored and deflate, ZIP64 sizes, a name that is unsafe or already there, data that
// disagrees with its header, anything but local headers up to the central directory, a disk
// short of the reserve) makes it stop and leave the rest to complete(); it is the reason
// stop_reason() gives. Memory stays at the pool's blocks whatever the archive's size and number
// of entries; every block is let go as soon as the unpacking is done with it, or stopped. The calls are made from one thread; the destructor stops the unpacking
// thread and leaves the destination as it is.
class StreamingUnpack {
public:
    // Starts unpacking into destination, which is created and must be new (or empty). When
    // it cannot be created or the thread cannot start, everything is left to complete().
    [[nodiscard]] static std::unique_ptr<StreamingUnpack> start(const std::filesystem::path& destination,
                                                                DiskSpace space);
    // Starts unpacking into the new, empty directory held open as destination, which where
    // names (for the free-space measure only): every step, the slow path's included, goes
    // through destination, so nothing is written elsewhere when another directory or a link
    // later takes its name.
    // The bytes come in blocks of pool, which the download fills.
    [[nodiscard]] static std::unique_ptr<StreamingUnpack> start(ConfinedDirectory destination,
                                                                const std::filesystem::path& where, DiskSpace space,
                                                                BlockPool pool = BlockPool());
    ~StreamingUnpack();
    StreamingUnpack(const StreamingUnpack&) = delete;
    StreamingUnpack& operator=(const StreamingUnpack&) = delete;

    // The archive's next bytes, held where they are until unpacked. Returns at once unless many
    // slices are still waiting to be unpacked; dropped once the unpacking stopped.
    void add(BlockSlice bytes);
    // The same for bytes that are not in the pool's blocks: copies them into blocks first.
    void add(std::string_view bytes);

    // Called once when the whole archive is in the file open as archive (the bytes that were
    // added) and its digest matched: until then nothing the archive says is acted on, and every
    // file unpacked is plain data (no link, no executable mode). The archive is read through
    // archive alone, never by a name that another file may have taken. Makes
    // destination exactly what extract_archive(archive, destination, space) makes, with
    // the same outcome. What was unpacked is kept only when the central directory, read as
    // extract_archive reads it, agrees with it in every entry (names, methods, CRC-32s, sizes,
    // offsets, no links) and the archive passes extract_archive's checks; the modes are then
    // applied from it. Otherwise the destination is removed and extract_archive runs. Blocking.
    [[nodiscard]] Result<UnpackPath> complete(file_system::InputFile& archive);

    // Why complete() unpacked the archive from the file; none before, and when it kept what
    // was unpacked as the archive arrived.
    [[nodiscard]] std::optional<StreamStop> stop_reason() const { return m_stop_reason; }

private:
    struct State;
    explicit StreamingUnpack(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    std::optional<StreamStop> m_stop_reason;
};

}  // namespace druvanta
