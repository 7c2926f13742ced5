// StopSignals on Windows: a console control handler (Ctrl+C, Ctrl+Break, the console window
// closed, log-off, shut-down) sets an event that wait() watches. Windows has no SIGCHLD: wait()
// also returns ChildChanged every 100 ms, and the caller looks at its child again.
#include "stop_signals.hpp"

#include <windows.h>

namespace druvanta::cli {

namespace {

HANDLE g_stop_requested = nullptr;

// Runs on a thread the console starts for the event. For Ctrl+C and Ctrl+Break the handler
// returns at once and the process goes on. For a closed console, log-off and shut-down,
// Windows ends the process as soon as the handler returns: it waits here instead while the main
// thread stops the runtime and exits (Windows allows a few seconds).
BOOL WINAPI on_console_event(DWORD event) {
    ::SetEvent(g_stop_requested);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
    if (g_stop_requested == nullptr) g_stop_requested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Ctrl+C reaches the handler even when the starter ignored it for its children (a new
    // process group starts that way); the runtime started later inherits this too.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() { ::SetConsoleCtrlHandler(on_console_event, FALSE); }

StopSignals::Event StopSignals::wait() {
    // A handle that could not be made: poll as if nothing had been asked.
    if (g_stop_requested == nullptr) {
        ::Sleep(100);
        return Event::ChildChanged;
    }
    return ::WaitForSingleObject(g_stop_requested, 100) == WAIT_OBJECT_0 ? Event::StopRequested : Event::ChildChanged;
}

}  // namespace druvanta::cli
