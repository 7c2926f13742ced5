/*
 * Defines the page's commands as one constant table, together with the handlers its rows point to.
 * A caller finds a row by name, reads from runs and needs where the command runs and what it
 * requires, and calls the handler with a CommandCall. Handlers that work on the install tree
 * directly resolve its root from call.env first; those that install, start or stop go through the
 * pointers in the call. Each handler turns its outcome into an Answer, so the errors it gets back
 * travel as values.
 */
#include "command_table.hpp"

#include <algorithm>
#include <array>

#include "druvanta/state_report.hpp"
#include "druvanta/store_steps.hpp"
#include "messages.hpp"
#include "operation_queue.hpp"
#include "runtime_process.hpp"

namespace druvanta {

namespace {

// One instantiation serves both the install and the update command of a component; call.name is
// passed on so that the installer can tell them apart. call.installer is used unchecked, so a row
// with this handler must run on the operations' worker.
template <Component component>
Answer install(const CommandCall& call) {
    OperationResult installed = call.installer->install({call.name, component});
    return installed ? Answer::ok(std::move(*installed)) : Answer::failure(std::move(installed.error()));
}

// Leaves call.installer alone, because a dispatcher without a queue runs this command at once, and
// the installer is set only on the operations' worker.
template <Component component>
Answer roll_back(const CommandCall& call) {
    const auto root = install_root(call.env);
    if (!root) return Answer::failure(OperationError::HomeNotResolved{});
    auto version = roll_back_component(*root, component);
    if (!version) return Answer::failure(std::move(version.error()));
    return Answer::ok(std::move(*version));
}

// Does without the installer for the same reason as roll_back. Success carries no value, where
// roll_back answers a version.
template <Component component>
Answer remove(const CommandCall& call) {
    const auto root = install_root(call.env);
    if (!root) return Answer::failure(OperationError::HomeNotResolved{});
    auto removed = remove_installed(*root, component);
    if (!removed) return Answer::failure(std::move(removed.error()));
    return Answer::ok();
}

// Runs on the calling thread and not behind the queue, so its answer does not wait for operations
// queued earlier.
Answer runtime_state(const CommandCall& call) {
    const auto root = install_root(call.env);
    if (!root) return Answer::failure(OperationError::HomeNotResolved{});
    return Answer::ok(read_runtime_state(*root, call.platform));
}

// Never fails: every reason for not finding the active runtime executable answers false.
Answer runtime_installed(const CommandCall& call) {
    const auto root = install_root(call.env);
    // The test of root comes first, so an unresolved root answers false and the empty optional is
    // never dereferenced.
    return Answer::ok(root && runtime_executable(*root, call.platform).has_value());
}

// call.runtime is dereferenced unchecked; it is set because the row says Needs::RuntimeChild.
// Success answers true, and a failure passes on the error from start().
Answer start_runtime(const CommandCall& call) {
    const auto started = call.runtime->start();
    return started ? Answer::ok(true) : Answer::failure(started.error());
}

// Nothing is read back from stop(), so the answer is ok whether or not a runtime was running.
Answer stop_runtime(const CommandCall& call) {
    call.runtime->stop();
    return Answer::ok();
}

// A row's runs and needs must match the pointers its handler dereferences, or the handler meets a
// null one. Spelling out CommandEntry in the rows lets std::array deduce its element type and
// length.
constexpr std::array kTable = {
    CommandEntry{"install_runtime", Runs::Queued, Needs::ReleaseServer,
     "install the newest runtime and make it active",
     "Downloads the newest runtime build from the release server, checks its SHA-256 digest, puts it\n"
     "in a directory of its own and makes it the active runtime. The version active before is kept\n"
     "to roll back to. Prints the version installed.",
     install<Component::Runtime>},
    CommandEntry{"update_runtime", Runs::Queued, Needs::ReleaseServer,
     "the same as install_runtime, reported as an update",
     "Installs the newest runtime build exactly as install_runtime does; its progress is reported as\n"
     "an update. Prints the version installed.",
     install<Component::Runtime>},
    CommandEntry{"install_engine", Runs::Queued, Needs::ReleaseServer,
     "install the newest cuda engine that fits the active runtime",
     "Downloads the newest cuda engine archive built for the active runtime, checks its SHA-256\n"
     "digest, unpacks it into a directory of its own and makes it the active engine. Needs an\n"
     "installed runtime. Prints the version installed.",
     install<Component::CudaEngine>},
    CommandEntry{"update_engine", Runs::Queued, Needs::ReleaseServer,
     "the same as install_engine, reported as an update",
     "Installs the newest cuda engine exactly as install_engine does; its progress is reported as an\n"
     "update. Prints the version installed.",
     install<Component::CudaEngine>},
    CommandEntry{"rollback_runtime", Runs::Queued, Needs::InstallTree,
     "make the previously active runtime active again",
     "Swaps the active and the previous runtime versions. Fails when no previous version is kept.\n"
     "Prints the version now active.",
     roll_back<Component::Runtime>},
    CommandEntry{"rollback_engine", Runs::Queued, Needs::InstallTree,
     "make the previously active cuda engine active again",
     "Swaps the active and the previous cuda engine versions. Fails when no previous version is\n"
     "kept. Prints the version now active.",
     roll_back<Component::CudaEngine>},
    CommandEntry{"remove_runtime", Runs::Queued, Needs::InstallTree,
     "delete every installed runtime version",
     "Deletes the runtime directory with every version in it. Stop a running runtime first.",
     remove<Component::Runtime>},
    CommandEntry{"remove_engine", Runs::Queued, Needs::InstallTree,
     "delete every installed cuda engine version",
     "Deletes the cuda engine directory with every version in it.",
     remove<Component::CudaEngine>},
    CommandEntry{"runtime_state", Runs::AtOnce, Needs::InstallTree,
     "show what is installed and active",
     "Shows the active and previous runtime versions, whether the runtime executable is present,\n"
     "the runtime versions on disk, and the active and previous version of each engine.",
     runtime_state},
    CommandEntry{"runtime_installed", Runs::AtOnce, Needs::InstallTree,
     "tell whether the active runtime executable is present",
     "Prints yes when the active runtime's executable is on disk, no otherwise.",
     runtime_installed},
    CommandEntry{"start_runtime", Runs::AtOnce, Needs::RuntimeChild,
     "run the active runtime until it ends or Ctrl+C",
     "Starts the active runtime executable and stays until it ends or Ctrl+C (or a termination\n"
     "request, or a closed terminal) stops it; stopping ends the runtime and what it started.",
     start_runtime},
    CommandEntry{"stop_runtime", Runs::AtOnce, Needs::RuntimeChild,
     "stop a runtime this process started",
     "Stops the runtime this process started, if any; a separate druvanta-cli has started none, so\n"
     "there it does nothing. start_runtime stops its own runtime on Ctrl+C.",
     stop_runtime},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

const CommandEntry* find_command(std::string_view name) {
    // The comparison is exact, so "Install_runtime" finds nothing. If two rows shared a name, the
    // first would win and the second could not be reached.
    const auto it = std::find_if(kTable.begin(), kTable.end(), [name](const auto& entry) { return entry.name == name; });
    // The pointer leads into the constant table, so it stays valid for the whole run.
    return it == kTable.end() ? nullptr : &*it;
}

}  // namespace druvanta
