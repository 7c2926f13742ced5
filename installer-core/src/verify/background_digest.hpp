#pragma once

#include <optional>
#include <string>
#include <thread>

#include "druvanta/installer_error.hpp"
#include "block_pool.hpp"
#include "hand_off.hpp"
#include "sha256.hpp"

namespace druvanta {

// The SHA-256 digest of a stream of bytes, computed on a thread of its own so that hashing
// overlaps whatever the caller does meanwhile (receiving the next chunk, writing the file).
// add() hands the slice's block over, uncopied, and returns at once unless many slices are
// still waiting to be hashed; each block is let go once hashed. Where no thread can start,
// add() hashes on the caller's thread. The calls are made from one thread; the destructor stops
// the hashing thread, finished or not, and lets go of every block it held.
class BackgroundDigest {
public:
    BackgroundDigest();
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    void add(BlockSlice bytes);
    // Waits for the hashing to end and answers the digest as lower-case hex. Call once.
    [[nodiscard]] Result<std::string> finish();

private:
    void work();

    Sha256 m_digest;  // the hashing thread's, or the caller's where there is none
    HandOff<BlockSlice> m_waiting;
    std::optional<std::thread> m_thread;
};

}  // namespace druvanta
