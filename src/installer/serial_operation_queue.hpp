#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "operation_pipeline.hpp"
#include "operation_queue.hpp"

namespace druvanta {

// Runs the queued commands on one worker thread, one at a time in arrival order, each holding
// the install-tree lock across processes, so two of them never share a download file, a version
// directory or a marker, and an engine install sees the runtime of any runtime install queued
// before it. Each install gets its own result and events, sent through the one sink. The
// settings must outlive the queue.
class SerialOperationQueue final : public OperationQueue {
public:
    SerialOperationQueue(const OperationSettings& settings, ProgressSink& sink);
    // Settings that end with the statement would be gone before the queue's commands run.
    SerialOperationQueue(OperationSettings&&, ProgressSink&) = delete;
    ~SerialOperationQueue() override;  // finishes the queued commands, then returns
    SerialOperationQueue(const SerialOperationQueue&) = delete;
    SerialOperationQueue& operator=(const SerialOperationQueue&) = delete;

    void enqueue(MissingRoot missing, QueuedCommand command) override;

private:
    void work();

    const OperationSettings& m_settings;
    ProgressSink& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace druvanta
