#pragma once

#include <functional>
#include <optional>
#include <thread>

// Every thread the store starts for an install (the digest, the streaming unpack, the small-file
// worker, the unpack workers) is started here, so that all of them yield to the window and its
// web view: on Windows each runs at THREAD_PRIORITY_BELOW_NORMAL (a new thread does not take
// over its starter's priority there); on POSIX systems a thread keeps the nice value of the
// thread that started the install, which the application lowers, so nothing is changed.
// One implementation per system (worker_thread_posix.cpp, worker_thread_win.cpp).
namespace druvanta::worker_thread {

// Runs job on a new thread; none when the system cannot start one (the caller then does the work
// itself or leaves it). Any thread.
[[nodiscard]] std::optional<std::thread> start(std::function<void()> job);

}  // namespace druvanta::worker_thread
