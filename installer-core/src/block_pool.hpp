#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace druvanta {

// A counted handle on one block of a BlockPool. Copies share the block; the block goes back to
// its pool when the last handle on it is released (destroyed, reset or moved from), on whichever
// thread that happens. An empty handle holds nothing. Handles of one block may be copied and
// released on different threads at once; one handle object is used by one thread at a time.
class BlockRef {
public:
    BlockRef() = default;
    BlockRef(const BlockRef& other);
    BlockRef(BlockRef&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    BlockRef& operator=(const BlockRef& other);
    BlockRef& operator=(BlockRef&& other) noexcept;
    ~BlockRef() { reset(); }

    void reset();
    explicit operator bool() const { return m_block != nullptr; }
    bool same_block(const BlockRef& other) const { return m_block == other.m_block; }
    // The block's bytes, BlockPool::kBlockSize of them; only the holder that filled a range
    // writes it, and nobody writes a range once it was handed on.
    char* data() const;

    struct Block;  // the pool's

private:
    friend class BlockPool;
    explicit BlockRef(Block* block) : m_block(block) {}
    Block* m_block = nullptr;
};

// Bytes lying in one block: the handle keeps them there.
struct BlockSlice {
    BlockRef block;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - begin; }
    std::string_view bytes() const { return {block.data() + begin, end - begin}; }
};

// Bytes held where they are: in place in a block, or in a buffer of their own (for bytes that
// begin in one block and end in the next).
struct HeldBytes {
    BlockSlice slice;        // the bytes, when they lie in one block
    std::vector<char> copy;  // otherwise

    static HeldBytes copy_of(std::string_view bytes) { return HeldBytes{{}, std::vector<char>(bytes.begin(), bytes.end())}; }
    std::string_view bytes() const { return slice.block ? slice.bytes() : std::string_view(copy.data(), copy.size()); }
};

// A fixed number of fixed-size blocks that the download's bytes live in from the moment they
// are received until the file, the digest and the unpacking are all done with them, so that
// each byte is copied into memory once and memory stays at the pool whatever the archive's
// size. take() waits while every block is held: a stage that falls behind holds the one that
// fills blocks (back-pressure), never more memory. Copies of a BlockPool are the same pool; its
// memory lives until the pool and every handle on its blocks are gone. Every call may come from
// any thread.
class BlockPool {
public:
    static constexpr std::size_t kBlockSize = 1024 * 1024;
    static constexpr std::size_t kBlocks = 12;

    explicit BlockPool(std::size_t blocks = kBlocks);

    // Waits for a free block and hands it out; none once the pool is stopped.
    [[nodiscard]] std::optional<BlockRef> take();
    // Blocks are no longer wanted: every waiting take() returns none at once, as do later ones.
    // Blocks held stay valid until released.
    void stop();
    // The blocks not held at the moment (for tests and checks).
    [[nodiscard]] std::size_t free_blocks() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace druvanta
