#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace druvanta {

// What the shell runs once when it exits (the window closed, or SIGINT or SIGTERM), in the
// order added. Main thread.
class ExitHooks {
public:
    void add(std::function<void()> hook) { m_hooks.push_back(std::move(hook)); }
    // Runs every hook once; later calls do nothing.
    void run() {
        std::call_once(m_ran, [this] {
            for (auto& hook : m_hooks) hook();
        });
    }
private:
    std::vector<std::function<void()>> m_hooks;
    std::once_flag m_ran;
};

}  // namespace druvanta
