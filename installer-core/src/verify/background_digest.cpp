#include "background_digest.hpp"

#include "druvanta/text.hpp"
#include "worker_thread.hpp"

namespace druvanta {

namespace {

constexpr std::size_t kBlockSize = 1024 * 1024;
constexpr std::size_t kBlocks = 4;

}  // namespace

BackgroundDigest::BackgroundDigest() : m_full(kBlocks), m_free(kBlocks) {
    put_empty_blocks(m_free, kBlocks - 1, kBlockSize);
    m_filling.reserve(kBlockSize);
    m_thread = worker_thread::start([this] { work(); });
}

BackgroundDigest::~BackgroundDigest() {
    m_full.close();  // a stream given up on need not be hashed to its end
    m_free.close();
    if (m_thread) m_thread->join();
}

void BackgroundDigest::add(std::string_view bytes) {
    if (!m_thread) {
        m_digest.add(bytes);
        return;
    }
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kBlockSize - m_filling.size());
        m_filling.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (m_filling.size() == kBlockSize) hand_over();
    }
}

void BackgroundDigest::hand_over() {
    (void)m_full.put(std::move(m_filling));
    m_filling = m_free.take().value_or(std::string());
}

Result<std::string> BackgroundDigest::finish() {
    if (m_thread) {
        if (!m_filling.empty()) (void)m_full.put(std::move(m_filling));
        m_full.end();
        m_thread->join();
        m_thread.reset();
    }
    const auto digest = m_digest.finish();
    if (!digest) return std::unexpected(InstallerError::io_described("cannot compute SHA-256"));
    return hex_lower(*digest);
}

void BackgroundDigest::work() {
    while (auto block = m_full.take()) {
        m_digest.add(*block);
        block->clear();
        (void)m_free.put(std::move(*block));
    }
}

}  // namespace druvanta
