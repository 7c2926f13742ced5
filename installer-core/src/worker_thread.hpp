#pragma once

#include <functional>
#include <optional>
#include <thread>

// Every thread the store starts for an install (the digest, the streaming unpack, the small-file
// worker, the unpack workers) is started here, so a system that cannot start one is handled in
// one place.
namespace druvanta::worker_thread {

// Runs job on a new thread; none when the system cannot start one (the caller then does the work
// itself or leaves it). Any thread.
[[nodiscard]] std::optional<std::thread> start(std::function<void()> job);

}  // namespace druvanta::worker_thread
