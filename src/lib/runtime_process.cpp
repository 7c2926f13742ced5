/*
 * Keeps at most one runtime child process, held in m_child and guarded by m_mutex. start and
 * is_running drop a child that has ended, which lets a later start launch a new one, and
 * destruction stops whatever is still held.
 */
#include "runtime_process.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "messages.hpp"
#include "runtime_environment.hpp"

namespace druvanta {

RuntimeProcess::RuntimeProcess(EnvLookup env, Platform platform)
    : m_env(std::move(env)), m_platform(platform) {}

RuntimeProcess::~RuntimeProcess() { stop(); }

std::expected<void, std::string> RuntimeProcess::start() {
    const auto root = install_root(m_env);
    const auto executable = root ? runtime_executable(*root, m_platform) : std::nullopt;
    if (!executable) return std::unexpected(std::string(messages::kRuntimeDirectoryNotResolved));
    std::error_code ec;
    // With an error code given, a failed lookup does not throw; it counts as not installed.
    if (!std::filesystem::exists(*executable, ec)) return std::unexpected(std::string(messages::kRuntimeNotInstalled));

    // Held from the check to the emplace, so two concurrent starts cannot both launch a child.
    const std::lock_guard lock(m_mutex);
    if (m_child) {
        // Answering true for a runtime that has already ended would report a start that never
        // happened, so only a live one is kept.
        if (!m_child->has_ended()) return {};
        m_child.reset();
    }
    auto child = ChildProcess::start(*executable, runtime_environment(m_env, m_platform));
    if (!child) return std::unexpected(messages::failed_to_start_runtime(child.error()));
    m_child.emplace(std::move(*child));
    return {};
}

void RuntimeProcess::stop() {
    const std::lock_guard lock(m_mutex);
    std::optional<ChildProcess> child = std::exchange(m_child, std::nullopt);
    // The lock is still held here, so other calls wait until the termination is over.
    if (child) child->terminate_and_wait();
}

bool RuntimeProcess::is_running() {
    const std::lock_guard lock(m_mutex);
    if (m_child && m_child->has_ended()) m_child.reset();
    return m_child.has_value();
}

std::optional<long> RuntimeProcess::process_id() const {
    const std::lock_guard lock(m_mutex);
    // Does not ask whether the child has ended, so the id may be that of an exited process until
    // another method clears it.
    if (!m_child) return std::nullopt;
    return m_child->id();
}

}  // namespace druvanta
