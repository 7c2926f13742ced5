#include "worker_thread.hpp"

#include <system_error>

#include <windows.h>

namespace druvanta::worker_thread {

std::optional<std::thread> start(std::function<void()> job) {
    try {
        return std::thread([job = std::move(job)] {
            // Lowered by the thread itself, before any work: the handle of a std::thread is not
            // a Windows handle with the POSIX thread model. A failure leaves the normal priority.
            (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
            job();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace druvanta::worker_thread
