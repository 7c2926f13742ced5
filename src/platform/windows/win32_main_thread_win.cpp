/*
 * Turns queued functions into work done on the turns of a message loop. post() fills m_queue under
 * m_mutex and, once run() has set m_running, a kRunPosted message leads through window_procedure()
 * to drain(). m_scheduled keeps at most one such message under way. Delayed work waits in m_timers
 * without a lock until timer_fired() runs it or, before run(), passes it to post().
 */
#include "win32_main_thread.hpp"

#include <utility>

namespace druvanta::windows_shell {

namespace {

constexpr wchar_t kClassName[] = L"Druvanta.MainThread";
constexpr UINT kRunPosted = WM_APP + 1;

}  // namespace

Win32MainThread::Win32MainThread() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32MainThread::window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    ::RegisterClassExW(&window_class);  // a second object finds it registered
    m_window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance, this);
}

Win32MainThread::~Win32MainThread() {
    if (m_window != nullptr) ::DestroyWindow(m_window);
}

void Win32MainThread::post(std::function<void()> work) {
    bool schedule_now = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
        // Only the post that turns m_scheduled true sends a message, so three posts before a drain
        // give one. Before run() the flag stays false, which leaves the first message to run().
        schedule_now = m_running && !std::exchange(m_scheduled, true);
    }
    if (schedule_now) schedule();
}

void Win32MainThread::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
    const UINT_PTR id = ++m_last_timer;
    m_timers.emplace(id, std::move(work));
    ::SetTimer(m_window, id, UINT(delay.count()), nullptr);
}

void Win32MainThread::timer_fired(UINT_PTR id) {
    ::KillTimer(m_window, id);
    const auto timer = m_timers.find(id);
    // KillTimer leaves a WM_TIMER that is already queued, so an id may arrive with its entry gone.
    if (timer == m_timers.end()) return;
    auto work = std::move(timer->second);
    m_timers.erase(timer);
    if (!m_running) return post(std::move(work));
    work();
}

void Win32MainThread::run() {
    bool schedule_now = false;
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
        schedule_now = !m_queue.empty() && !std::exchange(m_scheduled, true);
    }
    if (schedule_now) schedule();
}

void Win32MainThread::schedule() { ::PostMessageW(m_window, kRunPosted, 0, 0); }

void Win32MainThread::drain() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock and run without it, so an item can call post(); m_scheduled
        // is cleared in the same step, and such work gets a message and a drain of its own.
        work.swap(m_queue);
        m_scheduled = false;
    }
    for (auto& item : work) item();
}

LRESULT CALLBACK Win32MainThread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* created = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    } else if (message == kRunPosted) {
        if (auto* self = reinterpret_cast<Win32MainThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) self->drain();
        return 0;
    } else if (message == WM_TIMER) {
        if (auto* self = reinterpret_cast<Win32MainThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
            self->timer_fired(wparam);
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace druvanta::windows_shell
