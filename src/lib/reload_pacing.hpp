#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace druvanta {

// The waits between automatic attempts to load the dashboard: 1 s, doubling up to 30 s, back
// to 1 s once it loaded.
class RetryDelay {
public:
    static constexpr std::chrono::seconds kFirst{1};
    static constexpr std::chrono::seconds kLongest{30};

    // The wait before the next attempt; each call doubles the one after it.
    std::chrono::seconds next();
    void reset() { m_next = kFirst; }

private:
    std::chrono::seconds m_next = kFirst;
};

// How long a page may take to start arriving before its load counts as timed out: a server that
// takes the connection and never answers would otherwise leave the window blank for good.
inline constexpr std::chrono::seconds kPageAnswerLimit{30};

// How often a page whose process died is reloaded by itself: at most kMost times within kWindow.
class CrashBudget {
public:
    static constexpr std::size_t kMost = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Records a death at now; true when a reload still fits in the budget.
    bool allows_reload(std::chrono::steady_clock::time_point now);

private:
    std::deque<std::chrono::steady_clock::time_point> m_reloads;
};

}  // namespace druvanta
