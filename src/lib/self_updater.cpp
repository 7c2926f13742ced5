#include "self_updater.hpp"

#include <mutex>
#include <thread>

#include "druvanta/pending_update.hpp"

namespace druvanta {

// What the checking thread shares with the window: it may outlive a check's start by far.
struct SelfUpdater::Shared {
    DesktopUpdateSettings settings;
    Clock clock;
    Check check;
    // Held by a check while it runs, so that a close never reads a pending update half stored.
    std::mutex busy;
};

SelfUpdater::SelfUpdater(DesktopUpdateSettings settings, SelfUpdateTiming timing, Clock clock, MainThread& main_thread,
                         SetupLauncher& launcher, Check check)
    : m_shared(std::make_shared<Shared>()), m_timing(timing), m_main_thread(main_thread), m_launcher(launcher) {
    m_shared->settings = std::move(settings);
    m_shared->clock = std::move(clock);
    m_shared->check = std::move(check);
}

SelfUpdater::~SelfUpdater() = default;

void SelfUpdater::start() { schedule(m_timing.first_check); }

void SelfUpdater::schedule(std::chrono::milliseconds delay) {
    m_main_thread.post_after(delay, m_lifeline.guard([this] { begin_check(); }));
}

void SelfUpdater::begin_check() {
    std::unique_lock busy(m_shared->busy, std::try_to_lock);
    // A check still downloading is not started twice; the next turn comes a day later anyway.
    if (!busy.owns_lock()) {
        schedule(m_timing.interval);
        return;
    }
    busy.unlock();
    auto done = m_lifeline.guard([this] { schedule(m_timing.interval); });
    std::thread([shared = m_shared, &main_thread = m_main_thread, done = std::move(done)]() mutable {
        {
            std::lock_guard held(shared->busy);
            DesktopUpdateSettings settings = shared->settings;
            settings.trust.now = shared->clock();
            (void)shared->check(settings);
        }
        main_thread.post(std::move(done));
    }).detach();
}

void SelfUpdater::on_window_closed() {
    std::unique_lock busy(m_shared->busy, std::try_to_lock);
    if (!busy.owns_lock()) return;
    const DesktopUpdateSettings& settings = m_shared->settings;
    const auto pending = verified_pending_update(settings.updates, settings.own_version);
    if (!pending) return;
    (void)m_launcher.start_update(pending->setup, [&] { return still_verified(settings.updates, *pending); });
}

}  // namespace druvanta
