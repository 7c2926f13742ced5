#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "main_thread.hpp"

namespace druvanta::windows_shell {

// Posts work to the thread that made this object, through a message-only window: one posted
// message drains everything queued so far, in order. Work waits until run() was called, so
// nothing posted before the loop runs inside a wait for the runtime's answers.
class Win32MainThread : public MainThread {
public:
    // On the thread whose message loop runs the work.
    Win32MainThread();
    ~Win32MainThread() override;
    Win32MainThread(const Win32MainThread&) = delete;
    Win32MainThread& operator=(const Win32MainThread&) = delete;

    // Any thread; never blocks on the main thread.
    void post(std::function<void()> work) override;
    // A timer of the message-only window; work waits for run() like posted work.
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    // From now on queued work runs on the loop's turns. Main thread.
    void run();

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void drain();
    void schedule();
    void timer_fired(UINT_PTR id);

    HWND m_window = nullptr;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_scheduled = false;
    bool m_running = false;
    std::map<UINT_PTR, std::function<void()>> m_timers;  // main thread only
    UINT_PTR m_last_timer = 0;
};

}  // namespace druvanta::windows_shell
