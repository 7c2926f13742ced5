// Ctrl+C and the other requests to stop on POSIX: a SIGINT handler that ends the process, or
// the signals held back and taken with sigwait while a runtime runs.
#include "console_control.hpp"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace druvanta::cli {

namespace {

volatile std::sig_atomic_t g_clear_line = 0;

void write_all(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Only async-signal-safe calls here.
void on_interrupt(int) {
    static constexpr char kClear[] = "\r\033[K";
    static constexpr char kText[] = "Interrupted\n";
    if (g_clear_line) write_all(kClear, sizeof kClear - 1);
    write_all(kText, sizeof kText - 1);
    ::_exit(130);
}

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

void exit_on_interrupt(bool clear_progress_line) {
    g_clear_line = clear_progress_line ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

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
