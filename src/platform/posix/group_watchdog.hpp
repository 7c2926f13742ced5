#pragma once

#include <sys/types.h>

// The watchdog of a child's process group on POSIX: a process of its own that ends the group
// with SIGKILL when the pipe it waits on closes, which happens when the caller closes it or
// when the calling process dies, however it dies.
namespace druvanta {

// Starts the watchdog of group, the process group led by a child of this process that is not
// yet collected and lies in this process's session. The watchdog is a grandchild, never a child
// this process must collect; it lives in a session of its own and ignores every signal it can,
// so nothing the group's members send to their group (or to it) ends it or stops it, and it
// keeps the group's id from naming another group until it has struck. Answers the write end of
// its pipe (close-on-exec), or -1 when it could not be started; the group then still ends on
// every stop, only not with this process. Blocks for two forks; any thread may call it.
int start_group_watchdog(pid_t group);

}  // namespace druvanta
