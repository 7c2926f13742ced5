// Ctrl+C and the other console events on Windows, through one console control handler: it ends
// the process for exit_on_interrupt, or, while a StopSignals exists, sets the event its wait()
// watches. Windows has no SIGCHLD: wait() also returns ChildChanged every 100 ms, and the caller
// looks at its child again.
#include "console_control.hpp"

#include <windows.h>

#include <atomic>

namespace druvanta::cli {

namespace {

enum class OnEvent { Default, ExitProcess, SetStopEvent };

std::atomic<OnEvent> g_on_event{OnEvent::Default};
std::atomic<bool> g_clear_line{false};
HANDLE g_stop_requested = nullptr;

bool is_interrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

[[noreturn]] void exit_interrupted() {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    // "\n" alone, as every other line the cli writes (binary mode: console_win.cpp).
    const char* text = g_clear_line ? "\r\033[KInterrupted\n" : "Interrupted\n";
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    DWORD written = 0;
    ::WriteFile(err, text, length, &written, nullptr);
    ::ExitProcess(130);
}

// Runs on a thread the console starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    switch (g_on_event.load()) {
    case OnEvent::Default: return FALSE;
    case OnEvent::ExitProcess:
        if (!is_interrupt(event)) return FALSE;
        exit_interrupted();
    case OnEvent::SetStopEvent:
        ::SetEvent(g_stop_requested);
        // For Ctrl+C and Ctrl+Break the process goes on. For a closed console, log-off and
        // shut-down, Windows ends the process as soon as the handler returns: it waits here
        // instead while the main thread stops the runtime and exits (Windows allows a few
        // seconds).
        if (is_interrupt(event)) return TRUE;
        ::Sleep(INFINITE);
        return TRUE;
    }
    return FALSE;
}

void handle_console_events(OnEvent on_event) {
    g_on_event = on_event;
    static const bool installed = [] {
        // Ctrl+C reaches the handler even when the starter ignored it for its children (a new
        // process group starts that way); a runtime started later inherits this too.
        ::SetConsoleCtrlHandler(nullptr, FALSE);
        return ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    }();
    (void)installed;
}

}  // namespace

void exit_on_interrupt(bool clear_progress_line) {
    g_clear_line = clear_progress_line;
    handle_console_events(OnEvent::ExitProcess);
}

StopSignals::StopSignals() {
    if (g_stop_requested == nullptr) g_stop_requested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handle_console_events(OnEvent::SetStopEvent);
}

// The console's default handling comes back: the next Ctrl+C ends the process.
StopSignals::~StopSignals() { g_on_event = OnEvent::Default; }

StopSignals::Event StopSignals::wait() {
    // A handle that could not be made: poll as if nothing had been asked.
    if (g_stop_requested == nullptr) {
        ::Sleep(100);
        return Event::ChildChanged;
    }
    return ::WaitForSingleObject(g_stop_requested, 100) == WAIT_OBJECT_0 ? Event::StopRequested : Event::ChildChanged;
}

}  // namespace druvanta::cli
