/*
 * Drops the calling thread to below-normal priority, ignoring a failed call.
 */
#include "thread_priority.hpp"

#include <windows.h>

namespace druvanta {

void lower_this_thread_priority() { (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace druvanta
