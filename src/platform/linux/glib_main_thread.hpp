#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "main_thread.hpp"

namespace druvanta::linux_shell {

// Posts work to the GLib main loop: one idle source drains everything queued so far, in order.
class GlibMainThread : public MainThread {
public:
    void post(std::function<void()> work) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
private:
    static int drain(void* self);
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_scheduled = false;
};

}  // namespace druvanta::linux_shell
