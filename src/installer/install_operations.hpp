#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "answer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"
#include "http_settings.hpp"
#include "progress_events.hpp"

namespace druvanta {

enum class Operation { InstallRuntime, UpdateRuntime, InstallEngine, UpdateEngine };

// The command name: "install_runtime", "update_runtime", "install_engine", "update_engine".
std::string_view operation_name(Operation operation);

// What every operation needs; the application's values are compiled in.
struct OperationSettings {
    EnvLookup env = process_env;
    Platform platform = Platform::host();
    std::string release_base_url;
    HttpSettings http;
};

// Runs one operation to its end on the calling thread: install root, (for engines) the active
// runtime version, HTTP client, manifest, then the store's installation. A store failure sends
// one failed event before the answer; earlier failures send none. Blocking.
Answer run_operation(Operation operation, const OperationSettings& settings, ProgressSink& sink);

// Runs operations in the background, one at a time in arrival order, so two installs never
// share a download file or a version directory and an engine operation sees the runtime of any
// runtime operation queued before it. Each call gets its own answer and events.
class InstallOperations {
public:
    InstallOperations(OperationSettings settings, EventEmitter& emitter);
    ~InstallOperations();  // finishes the queued operations, then returns
    InstallOperations(const InstallOperations&) = delete;
    InstallOperations& operator=(const InstallOperations&) = delete;

    // Queues the operation and returns at once; respond is called from the worker when it ends.
    void start(Operation operation, Respond respond);

private:
    void work();

    OperationSettings m_settings;
    EmitterProgressSink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace druvanta
