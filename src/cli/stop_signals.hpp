#pragma once

// What the command-line front end waits for while a runtime it started runs: a request to stop
// (Ctrl+C, Ctrl+\, a termination request or a closed terminal) or a change of a child process. One implementation file
// per operating system.
namespace druvanta::cli {

class StopSignals {
public:
    enum class Event { StopRequested, ChildChanged };

    // Holds back SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGCHLD from the calling thread and from every thread it
    // starts later, so that they reach only wait(). Construct on the main thread before any
    // other thread starts; a thread started earlier could still take the signal and die of it.
    StopSignals();
    // Lets the signals through again; one still pending then takes its usual effect.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until one of the signals arrives, or returns at once for one already pending.
    Event wait();
};

}  // namespace druvanta::cli
