#pragma once

// How the command line meets Ctrl+C and the other requests to stop. A command either ends on
// the first Ctrl+C (exit_on_interrupt) or, while a runtime it started runs, waits for a stop
// request and stops the runtime first (StopSignals). One implementation file per operating
// system: posix/console_control_posix.cpp (signals), windows/console_control_win.cpp (one
// console control handler for both).
namespace druvanta::cli {

// Ends the process on Ctrl+C: clears the progress line when one may be drawn, writes
// "Interrupted" on a line of its own and exits with status 130. An install under way is
// abandoned as after a crash (markers are only ever replaced whole; the next operation clears
// the leftovers). Call once, on the main thread, before other threads start.
void exit_on_interrupt(bool clear_progress_line);

// What the command line waits for while a runtime it started runs: a request to stop (Ctrl+C,
// Ctrl+\, a termination request or a closed terminal) or a change of a child process.
class StopSignals {
public:
    enum class Event { StopRequested, ChildChanged };

    // Holds back SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGCHLD from the calling thread and from
    // every thread it starts later, so that they reach only wait(). Construct on the main thread
    // before any other thread starts; a thread started earlier could still take the signal and
    // die of it.
    StopSignals();
    // Lets the signals through again; one still pending then takes its usual effect.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until one of the signals arrives, or returns at once for one already pending.
    Event wait();
};

}  // namespace druvanta::cli
