#pragma once

#include <chrono>
#include <functional>

namespace druvanta {

// Runs work on the thread of the event loop, in the order it was posted.
class MainThread {
public:
    virtual ~MainThread() = default;
    // May be called from any thread; never blocks on the main thread.
    virtual void post(std::function<void()> work) = 0;
    // Main thread only: runs work once on a turn of the loop no sooner than delay from now.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace druvanta
