// The store's threads yield to the window: Windows gives a new thread normal priority, whatever
// its starter's, so each lowers itself.
#include <windows.h>

#include <gtest/gtest.h>

#include "worker_thread.hpp"

namespace druvanta {
namespace {

TEST(WorkerThread, RunsItsJobBelowNormalPriority) {
    int seen = THREAD_PRIORITY_ERROR_RETURN;
    auto thread = worker_thread::start([&seen] { seen = ::GetThreadPriority(::GetCurrentThread()); });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    EXPECT_EQ(seen, THREAD_PRIORITY_BELOW_NORMAL);
    // The starter keeps its own.
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

}  // namespace
}  // namespace druvanta
