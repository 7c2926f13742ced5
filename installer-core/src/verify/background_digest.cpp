#include "background_digest.hpp"

#include "druvanta/text.hpp"
#include "worker_thread.hpp"

namespace druvanta {

namespace {

// Enough for every block of the pool in chunks of a quarter block; the pool bounds the memory.
constexpr std::size_t kWaitingSlices = 64;

}  // namespace

BackgroundDigest::BackgroundDigest() : m_waiting(kWaitingSlices) {
    m_thread = worker_thread::start([this] { work(); });
}

BackgroundDigest::~BackgroundDigest() {
    m_waiting.close();  // a stream given up on need not be hashed to its end
    if (m_thread) m_thread->join();
}

void BackgroundDigest::add(BlockSlice bytes) {
    if (!m_thread) {
        m_digest.add(bytes.bytes());
        return;
    }
    (void)m_waiting.put(std::move(bytes));
}

Result<std::string> BackgroundDigest::finish() {
    if (m_thread) {
        m_waiting.end();
        m_thread->join();
        m_thread.reset();
    }
    const auto digest = m_digest.finish();
    if (!digest) return std::unexpected(InstallerError::io_described("cannot compute SHA-256"));
    return hex_lower(*digest);
}

void BackgroundDigest::work() {
    while (auto slice = m_waiting.take()) m_digest.add(slice->bytes());
}

}  // namespace druvanta
