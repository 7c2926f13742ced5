#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "druvanta/stream_stop.hpp"
#include "block_pool.hpp"
#include "file_system.hpp"

namespace druvanta {

// Fills small files on a thread of its own from compressed data held where it arrived, so that
// creating the next files (where the unpacking of many small files spends its time) overlaps
// inflating and writing the last ones. Files go over in batches (or at once, hand_over(), when
// the caller would otherwise wait with their blocks in hand); memory stays at a few batches
// (and the blocks their data lies in, let go as each file is filled) whatever the number of
// files. A file is kept only when its data inflates to exactly its size and CRC-32, with
// nothing left over; any failure stops the filling, and the files and data handed over
// afterwards are let go unfilled. The calls are made from one thread; the destructor waits for
// what was handed over.
class SmallFileWorker {
public:
    // The largest compressed and unpacked sizes a file handed over may have.
    static constexpr std::uint64_t kCompressedLimit = 64 * 1024;
    static constexpr std::uint64_t kSizeLimit = 1024 * 1024;

    // Starts the thread; none when it cannot start.
    [[nodiscard]] static std::unique_ptr<SmallFileWorker> start();
    ~SmallFileWorker();
    SmallFileWorker(const SmallFileWorker&) = delete;
    SmallFileWorker& operator=(const SmallFileWorker&) = delete;

    // Hands over file, to be filled with the data in compressed (deflated, or else stored) and
    // closed. Waits while every batch is still being filled.
    void add(file_system::OutputFile file, HeldBytes compressed, bool deflated, std::uint32_t crc, std::uint64_t size);
    // Hands the files gathered so far over at once, instead of when their batch is full.
    void hand_over();
    // Waits until every file handed over is filled and closed; false when any failed.
    [[nodiscard]] bool finish();
    // Why the first file that failed so far failed: data that disagrees with its header, or a
    // file that could not be written. Does not block.
    [[nodiscard]] std::optional<StreamStop> failure();

private:
    struct State;
    explicit SmallFileWorker(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace druvanta
