/*
 * Runs installs and other changes of the install tree one after another on a single worker thread.
 * start() and change_tree() wrap their call in a closure and put it into a queue guarded by
 * m_mutex; work() takes the closures out in order and runs them. An install goes through
 * run_operation(), which takes the install-tree lock, clears leftovers and follows the runtime or
 * the engine path.
 */
#include "install_operations.hpp"

#include <filesystem>

#include "druvanta/install.hpp"
#include "druvanta/install_tree.hpp"
#include "operation_messages.hpp"
#include "release_client.hpp"

namespace druvanta {

namespace {

constexpr std::string_view kEngineKind = kCudaEngineKind;

// Operations other than these two take the engine path in run_operation(), so a new runtime
// operation has to be added here.
bool is_runtime(Operation operation) {
    return operation == Operation::InstallRuntime || operation == Operation::UpdateRuntime;
}

// Turns the store's result into the answer; a failure first sends the one failed event.
OperationResult finish(const Result<std::string>& installed, std::string_view op, std::string_view component,
                       ProgressSink& sink) {
    if (installed) return *installed;
    std::string message = installed.error().message();
    sink.emit({std::string(op), std::string(component), ProgressPhase::Failed, std::nullopt, message});
    return std::unexpected(std::move(message));
}

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::expected<std::unique_ptr<ReleaseSource>, std::string> open_source(const OperationSettings& settings) {
    const ReleaseSourceFactory& open = settings.open_release_source ? settings.open_release_source : open_release_server;
    return open(settings.release_base_url, settings.http);
}

OperationResult run_runtime(std::string_view op, const fs::path& root, const OperationSettings& settings, ProgressSink& sink) {
    DRUVANTA_TRY_ASSIGN(const auto source, open_source(settings));
    DRUVANTA_TRY_ASSIGN(const RuntimeManifest manifest, source->runtime_manifest());
    return finish(install_runtime_build(root, source->artifacts(), manifest, settings.platform.runtime_target, op, sink,
                                        settings.platform),
                  op, "runtime", sink);
}

OperationResult run_engine(std::string_view op, const fs::path& root, const OperationSettings& settings, ProgressSink& sink) {
    // The runtime precondition is checked before any network access.
    const auto runtime_text = active_version(runtime_dir(root));
    if (!runtime_text) return failure(messages::kRuntimeNotInstalledForEngine);
    const auto runtime_version = parse_version(*runtime_text);
    if (!runtime_version) {
        // A marker holding abc is answered with "bad installed runtime version abc: " and the
        // parser's reason.
        return failure(messages::bad_installed_runtime_version(*runtime_text, runtime_version.error()));
    }
    DRUVANTA_TRY_ASSIGN(const auto source, open_source(settings));
    DRUVANTA_TRY_ASSIGN(const EngineManifest manifest, source->engine_manifest(kEngineKind));
    const auto target = engine_target(kEngineKind, settings.platform);
    // A failed target lookup ends through finish(), so unlike the failures above it sends a failed
    // event.
    if (!target) return finish(std::unexpected(target.error()), op, kEngineKind, sink);
    return finish(install_engine_build(root, source->artifacts(), kEngineKind, manifest, *runtime_version, *target, op,
                                       sink),
                  op, kEngineKind, sink);
}

}  // namespace

OperationResult run_operation(Operation operation, const OperationSettings& settings, ProgressSink& sink) {
    const auto root = install_root(settings.env);
    if (!root) return failure(messages::kHomeNotResolved);
    const auto lock = InstallTreeLock::acquire(*root, settings.on_wait_for_other_process);
    if (!lock) return failure(lock.error().message());
    // Leftovers are cleared only once the lock is held, when no other process is changing the
    // tree. The lock then stays until the return, so the runtime version run_engine() reads still
    // holds when the store uses it.
    clear_leftovers(*root, settings.platform);
    const std::string_view op = operation_name(operation);
    return is_runtime(operation) ? run_runtime(op, *root, settings, sink) : run_engine(op, *root, settings, sink);
}

// m_worker is declared last, so the thread starts when the queue, mutex and flag it reads are
// already constructed.
InstallOperations::InstallOperations(OperationSettings settings, ProgressSink& sink)
    : m_settings(std::move(settings)), m_sink(sink), m_worker([this] { work(); }) {}

InstallOperations::~InstallOperations() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void InstallOperations::start(Operation operation, OperationDone done) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back([this, operation, done = std::move(done)] {
            // The lock object inside run_operation() is gone before done is called, whereas
            // change_tree() calls change with the lock still held.
            done(run_operation(operation, m_settings, m_sink));
        });
    }
    m_wake.notify_one();
}

void InstallOperations::change_tree(TreeChange change) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back([this, change = std::move(change)] {
            const auto root = install_root(m_settings.env);
            std::error_code ec;
            // Without an install root on disk there is nothing to guard: the change finds
            // nothing, as if it ran before any install that creates the root.
            if (!root || !std::filesystem::exists(*root, ec)) return change(std::nullopt);
            const auto tree_lock = InstallTreeLock::acquire(*root, m_settings.on_wait_for_other_process);
            if (!tree_lock) return change(tree_lock.error().message());
            clear_leftovers(*root, m_settings.platform);
            change(std::nullopt);
        });
    }
    m_wake.notify_one();
}

void InstallOperations::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // An empty queue here means m_stopping is set; tasks still queued at shutdown are run
            // first.
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs with the mutex released, so a task may itself queue more work and start() does not
        // wait for an install.
        task();
    }
}

}  // namespace druvanta
