#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <expected>
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/progress.hpp"
#include "http_settings.hpp"
#include "operation_queue.hpp"
#include "release_source.hpp"

namespace druvanta {

// What every operation needs; the application's values are compiled in.
struct OperationSettings {
    EnvLookup env = process_env;
    Platform platform = Platform::host();
    std::string release_base_url;
    HttpSettings http;
    // The release server over HTTP unless a test puts another source in its place.
    ReleaseSourceFactory open_release_source;
    // Called, on the waiting thread, before an operation waits for another process's change
    // of the install tree to finish. May be empty.
    std::function<void()> on_wait_for_other_process;
};

// Runs one operation to its end on the calling thread: install root, the install-tree lock
// (waiting for another process's change to finish) and the clearing of leftovers, (for
// engines) the active runtime version, manifest, then the store's installation. A store
// failure sends one failed event before the answer; earlier failures send none. Blocking.
OperationResult run_operation(Operation operation, const OperationSettings& settings, ProgressSink& sink);

// Runs the operations and tree changes in the background, one at a time in arrival order, each
// holding the install-tree lock across processes, so two of them never share a download file,
// a version directory or a marker, and an engine operation sees the runtime of any runtime
// operation queued before it. Each call gets its own result and events, sent through the one sink.
class InstallOperations final : public OperationQueue {
public:
    InstallOperations(OperationSettings settings, ProgressSink& sink);
    ~InstallOperations() override;  // finishes the queued operations, then returns
    InstallOperations(const InstallOperations&) = delete;
    InstallOperations& operator=(const InstallOperations&) = delete;

    // Queues the operation and returns at once; done is called from the worker when it ends.
    void start(Operation operation, OperationDone done) override;

    // Queues a rollback or removal behind everything queued before it and returns at once;
    // change is called from the worker.
    void change_tree(TreeChange change) override;

private:
    void work();

    OperationSettings m_settings;
    ProgressSink& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace druvanta
