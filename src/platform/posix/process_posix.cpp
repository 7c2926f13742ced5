// ChildProcess on POSIX: posix_spawn with an environment block, SIGKILL and waitpid.
#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "druvanta/installer_error.hpp"

extern char** environ;

namespace druvanta {

struct ChildProcess::Native {
    pid_t pid;
    // Once collected, the id may belong to another process: never signal or wait on it again.
    bool collected = false;
};

namespace {

// The caller's environment with every variable that an addition names left out, then the
// additions, so that no name appears twice.
std::vector<std::string> child_environment(const std::vector<EnvVariable>& additions) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(additions.begin(), additions.end(), [name](const EnvVariable& a) { return a.name == name; });
        if (!replaced) entries.emplace_back(text);
    }
    for (const EnvVariable& addition : additions) entries.push_back(addition.name + "=" + addition.value);
    return entries;
}

// The spawn attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        m_error = ::posix_spawnattr_init(&m_attributes);
        if (m_error != 0) return;
        m_attributes_made = true;
        m_error = ::posix_spawn_file_actions_init(&m_actions);
        if (m_error != 0) return;
        m_actions_made = true;
        // Signals blocked or handled in the shell (the command-line front end blocks SIGINT and
        // SIGTERM while it waits) must not reach the runtime as blocked or ignored.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if ((m_error = ::posix_spawnattr_setsigmask(&m_attributes, &none)) != 0) return;
        if ((m_error = ::posix_spawnattr_setsigdefault(&m_attributes, &all)) != 0) return;
        if ((m_error = ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0) {
            return;
        }
        // Closing in the child catches descriptors that another thread opened without
        // O_CLOEXEC, which marking them beforehand could not.
        m_error = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }
    ~SpawnSetup() {
        if (m_actions_made) ::posix_spawn_file_actions_destroy(&m_actions);
        if (m_attributes_made) ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int error() const { return m_error; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
    bool m_attributes_made = false;
    bool m_actions_made = false;
    int m_error = 0;
};

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const std::filesystem::path& program,
                                                             const std::vector<EnvVariable>& additions) {
    const SpawnSetup setup;
    if (setup.error() != 0) return std::unexpected(os_error_text(setup.error()));

    std::vector<std::string> environment = child_environment(additions);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};

    // glibc reports a failed exec (EACCES, ENOEXEC, ENOENT of the interpreter) here, before
    // any process is left behind; it never falls back to running the file with a shell.
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv, envp.data());
    if (error != 0) return std::unexpected(os_error_text(error));
    return ChildProcess(std::make_unique<Native>(Native{pid}));
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

long ChildProcess::id() const { return m_native->pid; }

bool ChildProcess::has_ended() {
    if (m_native->collected) return true;
    int status = 0;
    const pid_t result = ::waitpid(m_native->pid, &status, WNOHANG);
    // ECHILD: someone else collected it (SIGCHLD set to SIG_IGN does that), so it has ended.
    if (result == m_native->pid || (result < 0 && errno == ECHILD)) m_native->collected = true;
    return m_native->collected;
}

void ChildProcess::terminate_and_wait() {
    if (m_native->collected) return;
    // A child that has ended but is not yet collected still takes the signal, so ESRCH does not
    // occur here; any error of the signal is ignored and the wait follows.
    ::kill(m_native->pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_native->pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_native->collected = true;
}

}  // namespace druvanta
