/*
 * Hands the job to a new std::thread and turns a std::system_error into an empty optional.
 */
#include "worker_thread.hpp"

#include <system_error>

namespace druvanta::worker_thread {

std::optional<std::thread> start(std::function<void()> job) {
    try {
        return std::thread(std::move(job));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace druvanta::worker_thread
