#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "block_pool.hpp"
#include "hand_off.hpp"
#include "streamed_directory.hpp"

namespace druvanta {

// An archive's bytes on their way from the thread that receives them to the thread that unpacks
// them, as slices of the download's blocks: add() hands the slice over, uncopied, and returns at
// once unless many slices are still waiting to be read; the blocks bound the memory. One thread
// adds (add, end); one other thread reads (take, take_held, the ArchiveBytes calls, let_go);
// either may stop.
class ArchiveStream final : public ArchiveBytes {
public:
    ArchiveStream();

    // The adding thread's. add() drops the bytes once the reader stopped.
    void add(BlockSlice bytes);
    // The archive ended: the reader gets what was added, then the end.
    void end();

    // Either thread: bytes are no longer wanted; the reader sees the end at once, adding drops,
    // and the slices waiting are let go.
    void stop();

    // The reading thread's. Up to max bytes of the archive, at least one unless it ended; valid
    // until the next call. Blocking.
    std::string_view take(std::size_t max);
    // Exactly size bytes, held where they lie (copied only when they go on in another block);
    // none where the archive ends before. Blocking.
    std::optional<HeldBytes> take_held(std::size_t size);
    bool read_exactly(unsigned char* into, std::size_t size) override;
    bool at_end() override { return take(1).empty(); }
    // Passes over size bytes; false where the archive ends before.
    bool skip(std::uint64_t size);
    // The offset in the archive of the next byte take() answers.
    std::uint64_t position() const { return m_position; }
    // Lets go of the block being read: the reader is done.
    void let_go() { m_reading = {}; }
    // Called on the reading thread each time it is about to wait for bytes.
    void before_waiting(std::function<void()> call) { m_before_waiting = std::move(call); }

private:
    // Takes the next slice into m_reading, or extends m_reading when the slice goes on where it
    // ends in the same block.
    enum class Next { Ended, GoesOn, Another };
    Next next_slice();
    std::size_t left() const { return m_reading.end - m_read_at; }

    HandOff<BlockSlice> m_waiting;
    BlockSlice m_reading;       // the reading thread's: what it reads from
    std::size_t m_read_at = 0;  // in m_reading's block
    std::uint64_t m_position = 0;
    std::function<void()> m_before_waiting;
};

}  // namespace druvanta
