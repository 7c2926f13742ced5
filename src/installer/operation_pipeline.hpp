#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/progress.hpp"
#include "druvanta/store_steps.hpp"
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
    // The publisher's keys; empty: manifests are taken without a signature.
    std::vector<ReleaseKey> release_keys;
    // This computer's clock, against which a signed manifest's expiry is judged.
    std::function<std::chrono::sys_seconds()> clock = [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    };
    // The release server over HTTP unless a test puts another source in its place.
    ReleaseSourceFactory open_release_source;
    // Called, on the waiting thread, before an operation waits for another process's change
    // of the install tree to finish. May be empty.
    std::function<void()> on_wait_for_other_process;
    // Called, on the installing thread, when an engine archive could not be unpacked while it
    // arrived and was unpacked from the file instead, with the reason. May be empty.
    SlowPathObserver on_slow_path;
};

// Holds the install tree for one change of it on the calling thread: the install root, the
// install-tree lock (waiting for another process's change to finish) and the clearing of
// leftovers. On failure nothing may be changed. Blocking.
std::expected<HeldTree, OperationError> hold_tree(const OperationSettings& settings, MissingRoot missing);

// Runs one operation on a held tree: (for engines) the active runtime version, manifest, then
// the store's installation. A store failure sends one failed event before the answer; earlier
// failures send none. Blocking.
OperationResult install_on(const HeldTree& tree, InstallRequest request, const OperationSettings& settings,
                           ProgressSink& sink);

// Holds the tree, creating the install root when missing, and runs the operation on it.
OperationResult run_operation(InstallRequest request, const OperationSettings& settings, ProgressSink& sink);

}  // namespace druvanta
