#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "child_process.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"

namespace druvanta {

// The one runtime child this process started, behind a mutex. Every call may come from any
// thread; the calls serialise on the mutex, which start holds while it creates the process and
// stop while it waits for the process to end. A runtime started by another process is never
// touched.
class RuntimeProcess {
public:
    explicit RuntimeProcess(EnvLookup env = process_env, Platform platform = Platform::host());
    // Stops a runtime still recorded, so that it never outlives this record.
    ~RuntimeProcess();
    RuntimeProcess(const RuntimeProcess&) = delete;
    RuntimeProcess& operator=(const RuntimeProcess&) = delete;

    // Starts the active runtime executable with no arguments and the variables of
    // runtime_environment on top of this process's environment, and records it. A recorded
    // runtime that is still alive is kept and nothing is started; one that has ended is
    // collected and a new one started. Fails with messages::kRuntimeDirectoryNotResolved,
    // messages::kRuntimeNotInstalled or messages::failed_to_start_runtime (nothing recorded).
    // Blocks until the system has loaded the program or refused it.
    [[nodiscard]] std::expected<void, std::string> start();

    // Ends the recorded runtime at once and waits for it without a time limit; empties the
    // slot. Does nothing when nothing is recorded. Never fails.
    void stop();

    // Whether a recorded runtime is alive. One that has ended is collected and forgotten.
    // Never blocks beyond the mutex.
    bool is_running();

    // The system's process id of the recorded runtime, alive or not.
    std::optional<long> process_id() const;

private:
    EnvLookup m_env;
    Platform m_platform;
    mutable std::mutex m_mutex;
    std::optional<ChildProcess> m_child;
};

}  // namespace druvanta
