// Terminal detection on Windows: the standard error stream is a console whose output takes
// virtual-terminal sequences (the progress line redraws itself with "\r" and "ESC [K"). A console
// that cannot take them (before Windows 10) gets plain lines, as a file or pipe does.
#include "terminal.hpp"

#include <windows.h>

namespace druvanta::cli {

bool stderr_is_terminal() {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == nullptr || err == INVALID_HANDLE_VALUE || !::GetConsoleMode(err, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace druvanta::cli
