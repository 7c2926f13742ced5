#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// The SHA-256 digest of a stream of bytes, computed on a thread of its own so that hashing
// overlaps whatever the caller does meanwhile (receiving the next chunk, writing the file).
// add() copies the bytes into 1 MiB blocks and returns at once unless all four blocks are still
// waiting to be hashed; memory stays at those blocks whatever the stream's length. The calls are
// made from one thread; the destructor stops the hashing thread, finished or not.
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
    struct Hasher;
    void hand_over();  // queues the block being filled
    void work();

    std::unique_ptr<Hasher> m_hasher;
    std::vector<std::string> m_free;  // blocks ready to be filled
    std::string m_filling;
    std::mutex m_mutex;
    std::condition_variable m_queued;    // a block was queued, or the stream ended
    std::condition_variable m_returned;  // a block was hashed and is free again
    std::deque<std::string> m_queue;
    bool m_ended = false;
    bool m_hashed_all = false;
    std::thread m_thread;
};

}  // namespace druvanta
