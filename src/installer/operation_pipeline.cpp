#include "operation_pipeline.hpp"

#include <filesystem>

#include "druvanta/install.hpp"
#include "druvanta/install_tree.hpp"
#include "operation_messages.hpp"
#include "release_client.hpp"

namespace druvanta {

namespace {

constexpr std::string_view kEngineKind = kCudaEngineKind;

bool is_runtime(Operation operation) {
    return operation == Operation::InstallRuntime || operation == Operation::UpdateRuntime;
}

// Turns the store's result into the answer; a failure first sends the one failed event.
OperationResult finish(const Result<std::string>& installed, const ProgressReporter& progress) {
    if (installed) return *installed;
    std::string message = installed.error().message();
    progress.failed(message);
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
    const ProgressReporter progress(op, "runtime", sink);
    return finish(install_runtime_build(root, source->artifacts(), manifest, settings.platform.runtime_target, progress,
                                        settings.platform),
                  progress);
}

OperationResult run_engine(std::string_view op, const fs::path& root, const OperationSettings& settings, ProgressSink& sink) {
    // The runtime precondition is checked before any network access.
    const auto runtime_text = active_version(runtime_dir(root));
    if (!runtime_text) return failure(messages::kRuntimeNotInstalledForEngine);
    const auto runtime_version = parse_version(*runtime_text);
    if (!runtime_version) {
        return failure(messages::bad_installed_runtime_version(*runtime_text, runtime_version.error()));
    }
    DRUVANTA_TRY_ASSIGN(const auto source, open_source(settings));
    DRUVANTA_TRY_ASSIGN(const EngineManifest manifest, source->engine_manifest(kEngineKind));
    const ProgressReporter progress(op, kEngineKind, sink);
    const auto target = engine_target(kEngineKind, settings.platform);
    if (!target) return finish(std::unexpected(target.error()), progress);
    return finish(install_engine_build(root, source->artifacts(), manifest, *runtime_version, *target, progress),
                  progress);
}

}  // namespace

OperationResult run_operation(Operation operation, const OperationSettings& settings, ProgressSink& sink) {
    const auto root = install_root(settings.env);
    if (!root) return failure(messages::kHomeNotResolved);
    const auto lock = InstallTreeLock::acquire(*root, settings.on_wait_for_other_process);
    if (!lock) return failure(lock.error().message());
    clear_leftovers(*root, settings.platform);
    const std::string_view op = operation_name(operation);
    return is_runtime(operation) ? run_runtime(op, *root, settings, sink) : run_engine(op, *root, settings, sink);
}

}  // namespace druvanta
