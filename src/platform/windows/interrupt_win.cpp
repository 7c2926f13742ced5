#include "interrupt.hpp"

#include <windows.h>

namespace druvanta::cli {

namespace {

bool g_clear_line = false;

// Runs on a thread the console starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    const char* text = g_clear_line ? "\r\033[KInterrupted\r\n" : "Interrupted\r\n";
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    DWORD written = 0;
    ::WriteFile(err, text, length, &written, nullptr);
    ::ExitProcess(130);
}

}  // namespace

void exit_on_interrupt(bool clear_progress_line) {
    g_clear_line = clear_progress_line;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace druvanta::cli
