#include "serial_operation_queue.hpp"

namespace druvanta {

SerialOperationQueue::SerialOperationQueue(OperationSettings settings, ProgressSink& sink)
    : m_settings(std::move(settings)), m_sink(sink), m_worker([this] { work(); }) {}

SerialOperationQueue::~SerialOperationQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialOperationQueue::enqueue(Operation operation, OperationDone done) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back([this, operation, done = std::move(done)] {
            done(run_operation(operation, m_settings, m_sink));
        });
    }
    m_wake.notify_one();
}

void SerialOperationQueue::enqueue_tree_change(TreeChange change) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back([this, change = std::move(change)] {
            // Without an install root on disk there is nothing to guard: the change finds
            // nothing, as if it ran before any install that creates the root.
            const auto tree = hold_tree(m_settings, MissingRoot::LeaveAlone);
            change(tree ? std::nullopt : std::optional<std::string>(tree.error()));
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
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

}  // namespace druvanta
