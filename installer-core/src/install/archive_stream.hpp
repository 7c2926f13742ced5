#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hand_off.hpp"
#include "streamed_directory.hpp"

namespace druvanta {

// An archive's bytes on their way from the thread that receives them to the thread that unpacks
// them, in 1 MiB blocks: add() copies them and returns at once unless all eight blocks are still
// waiting to be read, so memory stays at those blocks whatever the archive's size. One thread
// adds (add, end, close); one other thread reads (take and the ArchiveBytes calls, stop).
class ArchiveStream final : public ArchiveBytes {
public:
    static constexpr std::size_t kBlockSize = 1024 * 1024;

    ArchiveStream();

    // The adding thread's. add() drops the bytes once the reader stopped.
    void add(std::string_view bytes);
    // The archive ended: the reader gets what was added, then the end.
    void end();

    // Either thread: bytes are no longer wanted; the reader sees the end at once, adding drops.
    void stop();

    // The reading thread's. Up to max bytes of the archive, at least one unless it ended; valid
    // until the next call. Blocking.
    std::string_view take(std::size_t max);
    bool read_exactly(unsigned char* into, std::size_t size) override;
    bool at_end() override { return take(1).empty(); }
    // Passes over size bytes; false where the archive ends before.
    bool skip(std::uint64_t size);
    // The offset in the archive of the next byte take() answers.
    std::uint64_t position() const { return m_position; }

private:
    HandOff<std::string> m_full;
    HandOff<std::string> m_free;  // blocks read, on their way back to be filled again
    std::string m_filling;        // the adding thread's
    std::string m_reading;        // the reading thread's: the block being read
    bool m_holding = false;       // whether m_reading is a block to be given back
    std::size_t m_read_at = 0;
    std::uint64_t m_position = 0;
};

}  // namespace druvanta
