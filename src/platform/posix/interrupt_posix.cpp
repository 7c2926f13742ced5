/*
 * Ends the process on Ctrl+C after a short notice on stderr. exit_on_interrupt stores the flag
 * before installing the handler, so the handler never reads an unset choice.
 */
#include "interrupt.hpp"

#include <csignal>
#include <unistd.h>

namespace druvanta::cli {

namespace {

volatile std::sig_atomic_t g_clear_line = 0;

void write_all(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, size);
        if (n <= 0) return;
        // A write may take only part of the text: after 5 of 12 bytes, the next pass sends 7.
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

}  // namespace

void exit_on_interrupt(bool clear_progress_line) {
    g_clear_line = clear_progress_line ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace druvanta::cli
