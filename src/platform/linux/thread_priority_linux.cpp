#include "thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace druvanta {

namespace {

// Ten steps of niceness: well below the window's threads, still far above idle work.
constexpr int kBackgroundNice = 10;

}  // namespace

// On Linux a thread id names that one thread to setpriority.
void lower_this_thread_priority() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice); }

}  // namespace druvanta
