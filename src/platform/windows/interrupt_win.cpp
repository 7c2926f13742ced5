#include "interrupt.hpp"

#include <windows.h>

namespace druvanta::cli {

namespace {

bool g_clear_line = false;

// Runs on a thread the console starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    // "\n" alone, as every other line the cli writes (binary mode: console_win.cpp).
    const char* text = g_clear_line ? "\r\033[KInterrupted\n" : "Interrupted\n";
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    DWORD written = 0;
    ::WriteFile(err, text, length, &written, nullptr);
    ::ExitProcess(130);
}

}  // namespace

void exit_on_interrupt(bool clear_progress_line) {
    g_clear_line = clear_progress_line;
    // Ctrl+C reaches the handler even when the starter ignored it for its children.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace druvanta::cli
