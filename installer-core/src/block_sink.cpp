/*
 * Copies incoming bytes into pool blocks and records where they lie as slices. A caller can
 * reserve space with make_room before put, which otherwise takes blocks itself. Both may wait for
 * a free block and answer false once the pool is stopped.
 */
#include "block_sink.hpp"

#include <algorithm>
#include <cstring>

namespace druvanta {

bool BlockSink::make_room(std::size_t size) {
    size = std::min(size, BlockPool::kBlockSize);
    if (room() >= size) return true;
    auto taken = m_pool.take();
    if (!taken) return false;
    // m_ahead is empty here, since a block held there would already have given room enough. With
    // 300 KiB used and 1 MiB wanted, the remaining 724 KiB stay in use and the new block waits its
    // turn.
    if (m_block && m_used < BlockPool::kBlockSize) {
        m_ahead = std::move(*taken);
    } else {
        m_block = std::move(*taken);
        m_used = 0;
    }
    return true;
}

std::size_t BlockSink::room() const {
    return (m_block ? BlockPool::kBlockSize - m_used : 0) + (m_ahead ? BlockPool::kBlockSize : 0);
}

bool BlockSink::next_block() {
    if (m_block && m_used < BlockPool::kBlockSize) return true;
    if (m_ahead) {
        m_block = std::move(m_ahead);
    } else {
        auto taken = m_pool.take();
        if (!taken) return false;
        m_block = std::move(*taken);
    }
    m_used = 0;
    return true;
}

bool BlockSink::put(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!next_block()) return false;
        const std::size_t n = std::min(bytes.size(), BlockPool::kBlockSize - m_used);
        std::memcpy(m_block.data() + m_used, bytes.data(), n);
        // Bytes that directly follow the last slice extend it; after a drain() a new slice starts
        // at m_used in the same block.
        if (!m_filled.empty() && m_filled.back().block.same_block(m_block) && m_filled.back().end == m_used) {
            m_filled.back().end += n;
        } else {
            m_filled.push_back(BlockSlice{m_block, m_used, m_used + n});
        }
        m_used += n;
        bytes.remove_prefix(n);
    }
    return true;
}

}  // namespace druvanta
