// The window's main thread: work from any thread runs on the loop's thread, in the order posted,
// and none of it before the loop runs.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win32_main_thread.hpp"

namespace druvanta::windows_shell {
namespace {

// Dispatches this thread's messages until done() holds or the time (ms) passed.
template <typename Done>
bool dispatch_until(Done done, ULONGLONG milliseconds = 5000) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    MSG message;
    while (!done() && ::GetTickCount64() < deadline) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::Sleep(1);
    }
    return done();
}

TEST(Win32MainThreadTest, WorkWaitsForTheLoopThenRunsOnItsThreadInOrder) {
    Win32MainThread main_thread;
    const DWORD loop_thread = ::GetCurrentThreadId();
    std::vector<int> ran;
    std::atomic<bool> off_thread{false};
    auto record = [&](int n) {
        return [&, n] {
            off_thread = off_thread || ::GetCurrentThreadId() != loop_thread;
            ran.push_back(n);
        };
    };
    main_thread.post(record(1));
    main_thread.post(record(2));
    // Messages dispatched before run(), as while the runtime starts, run none of it.
    EXPECT_FALSE(dispatch_until([&] { return !ran.empty(); }, 300));

    main_thread.run();
    // From other threads too, each thread's work in its order, after what was queued before.
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) main_thread.post(record(1000 * (t + 1) + i));
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(dispatch_until([&] { return ran.size() == 402; })) << ran.size() << " of 402 ran";
    EXPECT_FALSE(off_thread);
    EXPECT_EQ(ran[0], 1);
    EXPECT_EQ(ran[1], 2);
    for (int t = 1; t <= 4; ++t) {
        int last = -1;
        for (int n : ran) {
            if (n / 1000 != t) continue;
            EXPECT_EQ(n % 1000, last + 1) << "thread " << t;
            last = n % 1000;
        }
    }
}

TEST(Win32MainThreadTest, WorkPostedByWorkRunsOnALaterTurn) {
    Win32MainThread main_thread;
    main_thread.run();
    int turns = 0;
    bool nested_ran = false;
    main_thread.post([&] {
        ++turns;
        main_thread.post([&] { nested_ran = true; });
        // Still this turn: the queue taken for it held only this work.
        EXPECT_FALSE(nested_ran);
    });
    ASSERT_TRUE(dispatch_until([&] { return nested_ran; }));
    EXPECT_EQ(turns, 1);
}

TEST(Win32MainThreadTest, DelayedWorkRunsOnItsThreadNoSoonerThanItsDelayInDelayOrder) {
    Win32MainThread main_thread;
    main_thread.run();
    const DWORD loop_thread = ::GetCurrentThreadId();
    std::vector<int> ran;
    bool off_thread = false;
    const ULONGLONG posted = ::GetTickCount64();
    ULONGLONG later_ran_at = 0;
    main_thread.post_after(std::chrono::milliseconds(120), [&] {
        ran.push_back(2);
        later_ran_at = ::GetTickCount64();
        off_thread = off_thread || ::GetCurrentThreadId() != loop_thread;
    });
    main_thread.post_after(std::chrono::milliseconds(10), [&] { ran.push_back(1); });
    ASSERT_TRUE(dispatch_until([&] { return ran.size() == 2; })) << ran.size() << " of 2 ran";
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // Timer resolution is coarse on Windows: allow one tick of it below the delay.
    EXPECT_GE(later_ran_at - posted, 120u - 16u);
    EXPECT_FALSE(off_thread);
}

}  // namespace
}  // namespace druvanta::windows_shell
