#pragma once

#include <windows.h>

#include <deque>
#include <functional>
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
    // From now on queued work runs on the loop's turns. Main thread.
    void run();

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void drain();
    void schedule();

    HWND m_window = nullptr;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_scheduled = false;
    bool m_running = false;
};

}  // namespace druvanta::windows_shell
