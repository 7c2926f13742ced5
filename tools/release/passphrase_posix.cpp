/*
 * Takes the passphrase from the environment or, when the variable is unset, from the controlling
 * terminal with echo off while it is typed.
 */
#include "passphrase.hpp"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace druvanta::release {

namespace {

std::expected<std::string, std::string> ask(int tty, std::string_view prompt) {
    (void)!::write(tty, prompt.data(), prompt.size());
    termios saved{};
    const bool is_terminal = ::tcgetattr(tty, &saved) == 0;
    if (is_terminal) {
        // Clears only ECHO, so line editing still works; TCSAFLUSH also drops input typed before
        // the prompt.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n') line += c;
    if (is_terminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::expected<std::string, std::string> read_passphrase(std::string_view prompt, Confirmation confirmation) {
    if (const char* value = std::getenv(std::string(kPassphraseVariable).c_str())) {
        // Set but empty is an error, not a reason to prompt, so an unattended job does not hang.
        if (*value == '\0') return std::unexpected(std::string(kPassphraseVariable) + " is empty");
        return std::string(value);
    }
    // Opens the terminal itself, so prompting works while standard input or output is redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        return std::unexpected("no passphrase: set " + std::string(kPassphraseVariable) + " or run on a terminal");
    }
    auto first = ask(tty, prompt);
    // Storing the error in first skips the second question yet still reaches the close below.
    if (first && first->empty()) first = std::unexpected(std::string("an empty passphrase is not taken"));
    if (first && confirmation == Confirmation::Twice) {
        const auto again = ask(tty, "the same passphrase again: ");
        if (!again || *again != *first) first = std::unexpected(std::string("the two passphrases differ"));
    }
    ::close(tty);
    return first;
}

}  // namespace druvanta::release
