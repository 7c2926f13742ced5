/*
 * Paces automatic loads, with waits of 1, 2, 4, 8, 16, then 30 seconds, and a sliding window over
 * crash reloads.
 */
#include "reload_pacing.hpp"

#include <algorithm>

namespace druvanta {

std::chrono::seconds RetryDelay::next() {
    const auto delay = m_next;
    m_next = std::min(m_next * 2, kLongest);
    return delay;
}

bool CrashBudget::allows_reload(std::chrono::steady_clock::time_point now) {
    while (!m_reloads.empty() && now - m_reloads.front() >= kWindow) m_reloads.pop_front();
    // A refused death is not recorded, so it does not put off the next permitted reload.
    if (m_reloads.size() >= kMost) return false;
    m_reloads.push_back(now);
    return true;
}

}  // namespace druvanta
