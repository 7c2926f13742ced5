#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "druvanta/fetcher.hpp"
#include "block_pool.hpp"

namespace druvanta {

// The store's BodySink: bytes put are copied into blocks of pool, filling one block after
// another to its end (a chunk may end in one block and go on in the next), and come out of
// drain() as slices of those blocks. Holds at most the block being filled and one more taken
// ahead by make_room(). One thread.
class BlockSink final : public BodySink {
public:
    explicit BlockSink(BlockPool pool) : m_pool(std::move(pool)) {}

    [[nodiscard]] bool make_room(std::size_t size) override;
    [[nodiscard]] std::size_t room() const override;
    [[nodiscard]] bool put(std::string_view bytes) override;

    // The bytes put since the last drain(), in order: one slice per block they lie in.
    [[nodiscard]] std::vector<BlockSlice> drain() { return std::exchange(m_filled, {}); }

private:
    // Makes the block being filled one with room, taking a block when need be.
    bool next_block();

    BlockPool m_pool;
    BlockRef m_block;  // being filled
    std::size_t m_used = 0;
    BlockRef m_ahead;  // taken by make_room(), filled next
    std::vector<BlockSlice> m_filled;
};

}  // namespace druvanta
