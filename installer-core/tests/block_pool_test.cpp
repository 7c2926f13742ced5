// The one pool of blocks the download's bytes live in, and the stream that reads them in place.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "block_pool.hpp"
#include "block_sink.hpp"
#include "install/archive_stream.hpp"

namespace druvanta {
namespace {

TEST(BlockPool, ABlockReturnsOnlyWhenItsLastHolderLetsGo) {
    // The file writer, the digest and the unpacking each hold the block; any of them may be last.
    enum Holder { Receiver, Digest, Archive };
    const std::vector<std::vector<Holder>> orders = {
        {Receiver, Digest, Archive}, {Archive, Digest, Receiver}, {Digest, Receiver, Archive}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        BlockPool pool(2);
        std::vector<BlockRef> holders(3);
        holders[Receiver] = pool.take().value();
        holders[Digest] = holders[Receiver];
        holders[Archive] = BlockSlice{holders[Digest], 0, 1}.block;
        EXPECT_EQ(pool.free_blocks(), 1u);
        for (std::size_t i = 0; i < order.size(); ++i) {
            holders[order[i]].reset();
            EXPECT_EQ(pool.free_blocks(), i + 1 == order.size() ? 2u : 1u) << "after " << i + 1 << " let go";
        }
    }
}

TEST(BlockPool, AFullPoolMakesTheTakerWaitUntilABlockComesBack) {
    BlockPool pool(2);
    BlockRef first = pool.take().value();
    BlockRef second = pool.take().value();
    std::atomic<bool> let_go{false};
    bool waited_for_it = false;
    std::thread taker([&] {
        const auto third = pool.take();
        waited_for_it = third.has_value() && let_go.load();
    });
    let_go = true;
    second.reset();
    taker.join();
    EXPECT_TRUE(waited_for_it);
}

TEST(BlockPool, StopWakesAWaitingTakerAndRefusesLaterOnes) {
    BlockPool pool(1);
    BlockRef held = pool.take().value();
    std::optional<BlockRef> taken = BlockRef();
    std::thread taker([&] { taken = pool.take(); });
    pool.stop();
    taker.join();
    EXPECT_FALSE(taken.has_value());
    EXPECT_FALSE(pool.take().has_value());
    // A block held stays usable, and still comes back.
    held.data()[0] = 'x';
    held.reset();
    EXPECT_EQ(pool.free_blocks(), 1u);
}

TEST(BlockPool, HandlesOutliveThePoolObject) {
    std::optional<BlockRef> held;
    {
        BlockPool pool(1);
        held = pool.take();
    }
    held->data()[BlockPool::kBlockSize - 1] = 'x';
    held->reset();  // under the sanitizer: neither a use after free nor a leak
}

TEST(BlockSink, BytesFillBlocksToTheirEndAndGoOnInTheNext) {
    BlockPool pool(3);
    BlockSink sink(pool);
    const std::string head(BlockPool::kBlockSize - 10, 'a');
    ASSERT_TRUE(sink.put(head));
    ASSERT_TRUE(sink.put("0123456789ABCDEF"));
    const std::vector<BlockSlice> slices = sink.drain();
    ASSERT_EQ(slices.size(), 2u);
    // The two puts meet in one slice of the first block; the rest begins the second.
    EXPECT_EQ(slices[0].size(), BlockPool::kBlockSize);
    EXPECT_EQ(slices[0].bytes().substr(BlockPool::kBlockSize - 10), "0123456789");
    EXPECT_EQ(slices[1].bytes(), "ABCDEF");
    EXPECT_FALSE(slices[0].block.same_block(slices[1].block));
    EXPECT_TRUE(sink.drain().empty());
}

TEST(BlockSink, MakeRoomTakesTheNextBlockAheadSoThatPutDoesNotWait) {
    BlockPool pool(2);
    BlockSink sink(pool);
    ASSERT_TRUE(sink.put(std::string(BlockPool::kBlockSize - 100, 'a')));
    EXPECT_EQ(sink.room(), 100u);
    ASSERT_TRUE(sink.make_room(1000));
    EXPECT_EQ(sink.room(), 100u + BlockPool::kBlockSize);
    EXPECT_EQ(pool.free_blocks(), 0u);
    ASSERT_TRUE(sink.put(std::string(1000, 'b')));
    EXPECT_EQ(sink.drain().size(), 2u);
    pool.stop();
    EXPECT_FALSE(sink.make_room(2 * BlockPool::kBlockSize));
}

// Slices of a pool, as the download hands them over.
std::vector<BlockSlice> slices_of(BlockPool& pool, const std::vector<std::string>& puts) {
    BlockSink sink(pool);
    std::vector<BlockSlice> slices;
    for (const std::string& bytes : puts) {
        EXPECT_TRUE(sink.put(bytes));
        for (BlockSlice& slice : sink.drain()) slices.push_back(std::move(slice));
    }
    return slices;
}

TEST(ArchiveStream, HeldBytesStayInTheirBlockUnlessTheyGoOnInTheNext) {
    BlockPool pool(3);
    const std::string first_block(BlockPool::kBlockSize - 4, 'a');
    // Slices as chunks arrive: two of them make one small file's data in the first block; the
    // last chunk ends the first block and goes on in the second.
    const auto slices = slices_of(pool, {first_block.substr(0, 10), first_block.substr(10), "wxyz1234"});
    ArchiveStream stream;
    for (const BlockSlice& slice : slices) stream.add(slice);
    stream.end();

    const auto in_place = stream.take_held(20);
    ASSERT_TRUE(in_place.has_value());
    EXPECT_EQ(in_place->bytes(), std::string(20, 'a'));
    EXPECT_TRUE(in_place->slice.block.same_block(slices[0].block)) << "not copied";
    EXPECT_TRUE(stream.skip(first_block.size() - 20 + 2));
    const auto spanning = stream.take_held(4);
    ASSERT_TRUE(spanning.has_value());
    EXPECT_EQ(spanning->bytes(), "yz12");
    EXPECT_FALSE(spanning->slice.block) << "copied into a buffer of its own";
    EXPECT_EQ(stream.position(), BlockPool::kBlockSize + 2);
    EXPECT_EQ(stream.take_held(5), std::nullopt) << "the archive ends first";
}

TEST(ArchiveStream, StoppingLetsGoOfEverySliceWaitingAndTheOneRead) {
    BlockPool pool(3);
    {
        ArchiveStream stream;
        for (const BlockSlice& slice : slices_of(pool, {std::string(BlockPool::kBlockSize + 5, 'a'), "b"})) {
            stream.add(slice);
        }
        EXPECT_EQ(stream.take(3), "aaa");
        stream.stop();
        stream.add(slices_of(pool, {"late"}).front());  // dropped
        EXPECT_EQ(stream.take(1), "a") << "the block being read stays readable";
        stream.let_go();
        EXPECT_EQ(pool.free_blocks(), 3u);
    }
}

}  // namespace
}  // namespace druvanta
