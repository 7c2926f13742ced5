#include "stop_signals.hpp"

#include <csignal>
#include <pthread.h>

namespace druvanta::cli {

namespace {

sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal (SIGHUP) and Ctrl+\ (SIGQUIT) end the cli as well: the runtime goes too.
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGCHLD);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = watched_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::~StopSignals() {
    const sigset_t set = watched_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

StopSignals::Event StopSignals::wait() {
    const sigset_t set = watched_signals();
    int signal = 0;
    // sigwait fails only for an invalid set; treat that as a request to stop rather than spin.
    if (::sigwait(&set, &signal) != 0) return Event::StopRequested;
    return signal == SIGCHLD ? Event::ChildChanged : Event::StopRequested;
}

}  // namespace druvanta::cli
