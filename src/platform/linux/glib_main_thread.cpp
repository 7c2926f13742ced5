/*
 * Runs closures on the default GLib main context: immediate work shares one locked queue, delayed
 * work gets a timeout source of its own.
 */
#include "glib_main_thread.hpp"

#include <utility>

#include <glib.h>

namespace druvanta::linux_shell {

void GlibMainThread::post(std::function<void()> work) {
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
        // With three posts before a drain, only the first finds the flag false and adds an idle
        // source.
        schedule = !std::exchange(m_scheduled, true);
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GlibMainThread::drain, this, nullptr);
}

void GlibMainThread::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(delay.count()),
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int GlibMainThread::drain(void* self) {
    auto* thread = static_cast<GlibMainThread*>(self);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(thread->m_mutex);
        // Emptied under the lock but run after it is released, so an item may call post itself
        // without deadlocking; its work gets a new source.
        work.swap(thread->m_queue);
        thread->m_scheduled = false;
    }
    for (auto& item : work) item();
    return G_SOURCE_REMOVE;
}

}  // namespace druvanta::linux_shell
