#include "block_pool.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace druvanta {

struct BlockRef::Block {
    std::unique_ptr<char[]> bytes;
    std::atomic<std::size_t> holders{0};
    // Set while the block is out, so that the pool's memory outlives every handle.
    std::shared_ptr<BlockPool::State> pool;
};

struct BlockPool::State {
    explicit State(std::size_t count) : blocks(count) {
        for (auto& block : blocks) {
            block.bytes.reset(new char[kBlockSize]);  // untouched until first filled
            free.push_back(&block);
        }
    }

    std::vector<BlockRef::Block> blocks;
    std::mutex mutex;
    std::condition_variable returned;  // a block came back, or the pool stopped
    std::vector<BlockRef::Block*> free;
    bool stopped = false;
};

namespace {

void hold(BlockRef::Block* block) {
    if (block) block->holders.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

BlockRef::BlockRef(const BlockRef& other) : m_block(other.m_block) { hold(m_block); }

BlockRef& BlockRef::operator=(const BlockRef& other) {
    if (this != &other) {
        hold(other.m_block);
        reset();
        m_block = other.m_block;
    }
    return *this;
}

BlockRef& BlockRef::operator=(BlockRef&& other) noexcept {
    if (this != &other) {
        reset();
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

char* BlockRef::data() const { return m_block ? m_block->bytes.get() : nullptr; }

void BlockRef::reset() {
    Block* block = std::exchange(m_block, nullptr);
    if (!block || block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The last holder: the block goes back. The pool may go with this last reference to it,
    // so it is let go only once its lock is released.
    std::shared_ptr<BlockPool::State> pool = std::move(block->pool);
    {
        std::lock_guard lock(pool->mutex);
        pool->free.push_back(block);
    }
    pool->returned.notify_one();
}

BlockPool::BlockPool(std::size_t blocks) : m_state(std::make_shared<State>(blocks == 0 ? 1 : blocks)) {}

std::optional<BlockRef> BlockPool::take() {
    std::unique_lock lock(m_state->mutex);
    m_state->returned.wait(lock, [this] { return m_state->stopped || !m_state->free.empty(); });
    if (m_state->stopped) return std::nullopt;
    BlockRef::Block* block = m_state->free.back();
    m_state->free.pop_back();
    block->holders.store(1, std::memory_order_relaxed);
    block->pool = m_state;
    return BlockRef(block);
}

void BlockPool::stop() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->returned.notify_all();
}

std::size_t BlockPool::free_blocks() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->free.size();
}

}  // namespace druvanta
