/*
 * Carries one install or update from the settings to its answer on the calling thread. hold_tree()
 * yields the held install tree, install_on() picks the runtime or the engine path on it, and
 * run_operation() joins the two. Both paths open a release source, fetch a manifest and hand it to
 * the store with the source's artifacts; errors stay typed up to the caller.
 */
#include "operation_pipeline.hpp"

#include "druvanta/install.hpp"
#include "release_client.hpp"

namespace druvanta {

namespace {

// Turns the store's result into the answer; a failure first sends the one failed event.
OperationResult finish(const Result<std::string>& installed, const ProgressReporter& progress) {
    if (installed) return *installed;
    // The event's text is the store's own; the answer keeps the error itself.
    progress.failed(installed.error().message());
    return std::unexpected(installed.error());
}

std::expected<std::unique_ptr<ReleaseSource>, OperationError> open_source(const fs::path& root,
                                                                          const OperationSettings& settings) {
    const ReleaseSourceFactory& open = settings.open_release_source ? settings.open_release_source : open_release_server;
    // The clock is read once per operation, after any wait for the tree, so one moment serves for
    // its manifests. clock must not be empty.
    return open(settings.release_base_url, settings.http, ManifestTrust{settings.release_keys, root, settings.clock()});
}

OperationResult run_runtime(std::string_view op, const fs::path& root, const OperationSettings& settings, ProgressSink& sink) {
    DRUVANTA_TRY_ASSIGN(const auto source, open_source(root, settings));
    DRUVANTA_TRY_ASSIGN(const RuntimeManifest manifest, source->runtime_manifest());
    // The reporter comes after the manifest, so failures to open the source or get the manifest
    // return without an event.
    const ProgressReporter progress(op, component_name(Component::Runtime), sink);
    return finish(install_runtime_build(root, source->artifacts(), manifest, settings.platform.runtime_target, progress,
                                        settings.platform),
                  progress);
}

OperationResult run_engine(std::string_view op, const fs::path& root, const OperationSettings& settings, ProgressSink& sink) {
    // The runtime precondition is checked before any network access.
    const auto runtime_version = active_runtime_version(root);
    if (!runtime_version) {
        const ActiveRuntimeProblem& problem = runtime_version.error();
        // No marker text means no active runtime; a text that cannot be read, such as abc, is
        // answered together with the reason.
        if (!problem.marker_text) return std::unexpected(OperationError::RuntimeNotInstalled{});
        return std::unexpected(OperationError::BadInstalledRuntime{*problem.marker_text, problem.reason});
    }
    const std::string_view kind = component_name(Component::CudaEngine);
    DRUVANTA_TRY_ASSIGN(const auto source, open_source(root, settings));
    DRUVANTA_TRY_ASSIGN(const EngineManifest manifest, source->engine_manifest(kind));
    const ProgressReporter progress(op, kind, sink);
    const auto target = engine_target(kind, settings.platform);
    // The first failure on this path that sends a failed event.
    if (!target) return finish(std::unexpected(target.error()), progress);
    return finish(install_engine_build(root, source->artifacts(), kind, manifest, *runtime_version, *target, progress, {},
                                       settings.on_slow_path),
                  progress);
}

}  // namespace

std::expected<HeldTree, OperationError> hold_tree(const OperationSettings& settings, MissingRoot missing) {
    const auto root = install_root(settings.env);
    if (!root) return std::unexpected(OperationError::HomeNotResolved{});
    DRUVANTA_TRY_ASSIGN(HeldTree held,
                        hold_install_tree(*root, missing, settings.platform, settings.on_wait_for_other_process));
    // The hold lives in the returned object, which the caller has to keep until its change is
    // finished.
    return held;
}

OperationResult install_on(const HeldTree& tree, InstallRequest request, const OperationSettings& settings,
                           ProgressSink& sink) {
    // Components other than Runtime go to the path that installs CudaEngine, so a further
    // component needs a branch of its own.
    return request.component == Component::Runtime ? run_runtime(request.op, tree.root, settings, sink)
                                                   : run_engine(request.op, tree.root, settings, sink);
}

OperationResult run_operation(InstallRequest request, const OperationSettings& settings, ProgressSink& sink) {
    // tree stays in scope until install_on() has returned, so the hold covers the manifest fetch
    // as well as the installation.
    DRUVANTA_TRY_ASSIGN(const HeldTree tree, hold_tree(settings, MissingRoot::Create));
    return install_on(tree, request, settings, sink);
}

}  // namespace druvanta
