#pragma once

#include <chrono>
#include <functional>
#include <memory>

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

// Guards work that its owner posts for a later turn: the work does nothing once the owner, and
// this with it, is gone. Main thread only.
class Lifeline {
public:
    Lifeline() = default;
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    template <typename Work>
    auto guard(Work work) const {
        return [alive = std::weak_ptr<const int>(m_token), work = std::move(work)]() mutable {
            if (!alive.expired()) work();
        };
    }

private:
    std::shared_ptr<const int> m_token = std::make_shared<const int>();
};

}  // namespace druvanta
