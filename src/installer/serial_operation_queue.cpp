/*
 * Stores each command as a closure, which the worker thread takes out under the mutex and runs
 * without it. The closure holds the install tree while its command runs and hands the command an
 * installer bound to that tree, or the error when the tree cannot be held.
 */
#include "serial_operation_queue.hpp"

namespace druvanta {

namespace {

class HeldTreeInstaller final : public Installer {
public:
    HeldTreeInstaller(const HeldTree& tree, const OperationSettings& settings, ProgressSink& sink)
        : m_tree(tree), m_settings(settings), m_sink(sink) {}
    OperationResult install(InstallRequest request) override { return install_on(m_tree, request, m_settings, m_sink); }

private:
    const HeldTree& m_tree;
    const OperationSettings& m_settings;
    ProgressSink& m_sink;
};

}  // namespace

SerialOperationQueue::SerialOperationQueue(const OperationSettings& settings, ProgressSink& sink)
    : m_settings(settings), m_sink(sink), m_worker([this] { work(); }) {}

SerialOperationQueue::~SerialOperationQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialOperationQueue::enqueue(MissingRoot missing, QueuedCommand command) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back([this, missing, command = std::move(command)] {
            const auto tree = hold_tree(m_settings, missing);
            if (!tree) return command(std::unexpected(tree.error()));
            // The tree and the installer end with this closure, so a command must not keep the
            // pointer past its return.
            HeldTreeInstaller installer(*tree, m_settings, m_sink);
            command(&installer);
        });
    }
    m_wake.notify_one();
}

void SerialOperationQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Tests the queue and not m_stopping, so that a stop still lets the commands already
            // queued run.
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs with the mutex released, so a command may itself enqueue another without a
        // deadlock.
        task();
    }
}

}  // namespace druvanta
