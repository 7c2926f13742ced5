#pragma once

// The scheduling priority of the calling thread. One implementation file per operating system:
// linux/thread_priority_linux.cpp, windows/thread_priority_win.cpp.
namespace druvanta {

// Lowers the calling thread below the normal priority, so that the window's main loop and its
// web process get the processors first while it works: on Linux a nice value of 10 for this
// thread alone, which the threads it starts afterwards inherit; on Windows
// THREAD_PRIORITY_BELOW_NORMAL for this thread (threads it starts begin at the normal priority).
// A failure leaves the priority as it was: the work is only slower to give way. Never blocks.
void lower_this_thread_priority();

}  // namespace druvanta
