#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "druvanta/installer_error.hpp"
#include "hand_off.hpp"
#include "sha256.hpp"

namespace druvanta {

// The SHA-256 digest of a stream of bytes, computed on a thread of its own so that hashing
// overlaps whatever the caller does meanwhile (receiving the next chunk, writing the file).
// add() copies the bytes into 1 MiB blocks and returns at once unless all four blocks are still
// waiting to be hashed; memory stays at those blocks whatever the stream's length. Where no
// thread can start, add() hashes on the caller's thread. The calls are made from one thread;
// the destructor stops the hashing thread, finished or not.
class BackgroundDigest {
public:
    BackgroundDigest();
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    void add(std::string_view bytes);
    // Waits for the hashing to end and answers the digest as lower-case hex. Call once.
    [[nodiscard]] Result<std::string> finish();

private:
    void hand_over();  // queues the block being filled
    void work();

    Sha256 m_digest;  // the hashing thread's, or the caller's where there is none
    HandOff<std::string> m_full;
    HandOff<std::string> m_free;  // blocks hashed, ready to be filled again
    std::string m_filling;
    std::optional<std::thread> m_thread;
};

}  // namespace druvanta
