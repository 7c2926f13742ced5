#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "desktop_update.hpp"
#include "main_thread.hpp"
#include "setup_launcher.hpp"

namespace druvanta {

// When the window looks for a newer version of itself: a little after it starts, so that the
// dashboard comes first, then every day while it stays open.
struct SelfUpdateTiming {
    std::chrono::milliseconds first_check{std::chrono::seconds(30)};
    std::chrono::milliseconds interval{std::chrono::hours(24)};
};

// The window's self-update: checks (check_desktop_update) on a thread of their own, never on the
// main thread, and when the window closes starts the pending setup that still verifies. A check
// that fails is simply tried again at the next turn: the user is not bothered. Main thread,
// except where said; it must outlive the loop.
class SelfUpdater {
public:
    using Clock = std::function<std::chrono::sys_seconds()>;
    using Check = std::function<std::expected<DesktopUpdateCheck, OperationError>(const DesktopUpdateSettings&)>;

    SelfUpdater(DesktopUpdateSettings settings, SelfUpdateTiming timing, Clock clock, MainThread& main_thread,
                SetupLauncher& launcher, Check check = check_desktop_update);
    ~SelfUpdater();
    SelfUpdater(const SelfUpdater&) = delete;
    SelfUpdater& operator=(const SelfUpdater&) = delete;

    // Schedules the first check; returns at once.
    void start();
    // Once the window closed normally: starts the pending setup above this version whose digest
    // still matches, re-checked right before it starts. Skipped while a check is storing a new
    // setup (the next close runs it). Blocks while it hashes the setup.
    void on_window_closed();

private:
    struct Shared;
    void schedule(std::chrono::milliseconds delay);
    void begin_check();

    std::shared_ptr<Shared> m_shared;
    SelfUpdateTiming m_timing;
    MainThread& m_main_thread;
    SetupLauncher& m_launcher;
    Lifeline m_lifeline;
};

}  // namespace druvanta
