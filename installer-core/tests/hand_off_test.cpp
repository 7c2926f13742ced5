// The bounded queue every hand-off between the store's threads goes through.
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hand_off.hpp"

namespace druvanta {
namespace {

TEST(HandOff, ItemsArriveInOrderThroughASmallQueueAndBlocksComeBack) {
    // Two queues as the stream uses them: blocks go one way full and come back empty, so a
    // queue of two holds any number of items and a lost or extra block would hang or show.
    HandOff<std::string> full(2);
    HandOff<std::string> free(2);
    ASSERT_TRUE(free.put(std::string()));
    ASSERT_TRUE(free.put(std::string()));
    std::vector<std::string> received;
    std::thread taker([&] {
        while (auto item = full.take()) {
            received.push_back(*item);
            item->clear();
            ASSERT_TRUE(free.put(std::move(*item)));
        }
    });
    for (int i = 0; i < 1000; ++i) {
        std::string block = free.take().value();
        block = std::to_string(i);
        ASSERT_TRUE(full.put(std::move(block)));
    }
    full.end();
    taker.join();
    ASSERT_EQ(received.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(received[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST(HandOff, EndDrainsWhatWaitsAndCloseDropsIt) {
    const struct { const char* name; bool close; std::vector<std::string> taken; } cases[] = {
        {"end", false, {"a", "b"}},
        {"close", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandOff<std::string> queue(4);
        ASSERT_TRUE(queue.put(std::string("a")));
        ASSERT_TRUE(queue.put(std::string("b")));
        c.close ? queue.close() : queue.end();
        // Refused from now on, and the item stays the caller's.
        std::string late = "late";
        EXPECT_FALSE(queue.put(std::move(late)));
        EXPECT_EQ(late, "late");
        std::vector<std::string> taken;
        while (auto item = queue.take()) {
            taken.push_back(*item);
            queue.done();
        }
        EXPECT_EQ(taken, c.taken);
        queue.wait_drained();  // returns: every item taken is done, or the queue closed
    }
}

TEST(HandOff, AShareLeavesWorkForOtherTakers) {
    const struct { std::size_t waiting, shares, most, taken; } cases[] = {
        {10, 3, 4, 3}, {10, 1, 4, 4}, {1, 3, 4, 1}, {2, 3, 4, 1}, {9, 3, 100, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.waiting) + " waiting, " + std::to_string(c.shares) + " shares");
        HandOff<int> queue(16);
        for (std::size_t i = 0; i < c.waiting; ++i) ASSERT_TRUE(queue.put(static_cast<int>(i)));
        std::vector<int> into;
        EXPECT_EQ(queue.take_share(into, c.shares, c.most), c.taken);
        ASSERT_EQ(into.size(), c.taken);
        EXPECT_EQ(into.front(), 0);
        EXPECT_EQ(into.back(), static_cast<int>(c.taken) - 1);
    }
}

TEST(HandOff, WaitDrainedWaitsForEveryItemToBeDone) {
    HandOff<int> queue(3);
    std::vector<int> items(50);
    std::iota(items.begin(), items.end(), 0);
    int sum = 0;
    std::thread taker([&] {
        while (auto item = queue.take()) {
            sum += *item;  // finished before it is reported done
            queue.done();
        }
    });
    ASSERT_TRUE(queue.put_all(items));
    EXPECT_TRUE(items.empty());
    queue.wait_drained();
    EXPECT_EQ(sum, 49 * 50 / 2);
    queue.end();
    taker.join();
}

}  // namespace
}  // namespace druvanta
