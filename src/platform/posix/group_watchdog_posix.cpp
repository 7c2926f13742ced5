// The group watchdog: everything after the first fork runs in a copy of a possibly
// multi-threaded process, so only async-signal-safe calls (and plain system calls) are made.
#include "group_watchdog.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace druvanta {

namespace {

// The kernel's own record of a signal's action, in the order x86-64 and arm64 use (where a
// system has no restorer, the mask is read from the zero in its place). The C library refuses
// to change the two signals it keeps for itself, 32 and 33, so those go to the system directly.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

// Whoever sends them (the group's members to their group, anyone to this process or to all
// processes), no signal but SIGKILL and SIGSTOP, which none may refuse, ends or stops the
// watchdog. SIGCHLD keeps its default action, which ignores it as well: ignoring it explicitly,
// or the SA_NOCLDWAIT flag the caller may have set, would have the system collect the anchor at
// once. Nothing stays blocked, since a blocked signal is queued even when it is ignored.
void ignore_every_signal() {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        action.sa_handler = signal == SIGCHLD ? SIG_DFL : SIG_IGN;
        if (::sigaction(signal, &action, nullptr) == 0 || errno != EINVAL) continue;
        const KernelSignalAction ignore{SIG_IGN, 0, nullptr, 0};
        ::syscall(SYS_rt_sigaction, signal, &ignore, nullptr, sizeof ignore.mask);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Puts a child of the watchdog into group and lets it end there at once. Left uncollected, it
// stays a member of the group as a zombie, and a group with a member keeps its id: however
// long the watchdog waits, and whoever collects the runtime meanwhile, its SIGKILL can only
// reach the group it guards. A zombie holds no memory and no signal reaches it. Answers whether
// the child joined the group.
bool anchor_in(pid_t group) {
    const pid_t anchor = ::_Fork();
    if (anchor == 0) ::_exit(::setpgid(0, group) == 0 ? 0 : 1);
    if (anchor < 0) return false;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(anchor), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    return info.si_code == CLD_EXITED && info.si_status == 0;
}

// The watchdog's whole life. It keeps nothing open but the read end of its pipe (so it holds no
// terminal, pipe or socket of the caller), anchors the group, leaves for a session of its own
// (out of the group, so that a SIGSTOP or SIGKILL to the group misses it, and away from the
// caller's group and terminal) and waits for the pipe to close. Then it ends the group; the
// anchor is collected once the watchdog has gone.
[[noreturn]] void watch(pid_t group, int read_end) {
    ignore_every_signal();
    if (read_end > 0) ::close_range(0, static_cast<unsigned>(read_end) - 1, 0);
    ::close_range(static_cast<unsigned>(read_end) + 1, UINT_MAX, 0);
    // Without an anchor, the group's id might name another group by the time this one wakes.
    if (!anchor_in(group)) ::_exit(0);
    // The anchor joined from the caller's session, which setpgid requires; only now may the
    // watchdog leave it. A fresh child leads no group, so this cannot fail.
    ::setsid();
    char byte;
    while (::read(read_end, &byte, 1) < 0 && errno == EINTR) {
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

}  // namespace

int start_group_watchdog(pid_t group) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::_Fork() == 0) watch(group, ends[0]);
        ::_exit(0);
    }
    ::close(ends[0]);
    if (middle < 0) {
        ::close(ends[1]);
        return -1;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    return ends[1];
}

}  // namespace druvanta
