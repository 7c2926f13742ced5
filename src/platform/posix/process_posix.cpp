// ChildProcess on POSIX: posix_spawn with an environment block into a process group of its own,
// a watchdog that ends the group when this process dies, SIGKILL to the group and waitpid.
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
#include "group_watchdog.hpp"

extern char** environ;

namespace druvanta {

struct ChildProcess::Native {
    pid_t pid;  // also the id of its process group
    // The write end of the watchdog's pipe: closing it (here, or by the system when this
    // process dies) makes the watchdog end the group.
    int watchdog = -1;
    // Once collected, the id may belong to another process: never signal or wait on it again.
    bool collected = false;

    ~Native() { release_watchdog(); }

    // Once the child is collected, the watchdog has nothing left to wait for: it ends what is
    // left of the group (nothing after end_group; what the runtime started, when someone else
    // collected the runtime) and itself. It keeps the group's id from naming another group
    // until then, so this is safe however late it comes.
    void release_watchdog() {
        if (watchdog >= 0) ::close(watchdog);
        watchdog = -1;
    }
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
        // A group of its own, so that whatever the child starts can be ended with it.
        if ((m_error = ::posix_spawnattr_setpgroup(&m_attributes, 0)) != 0) return;
        if ((m_error = ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                                     POSIX_SPAWN_SETPGROUP)) != 0) {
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

// Ends whatever is left of the group of an ended or killed leader that is not yet collected:
// until it is, its id cannot name another group.
void end_group(pid_t group) { ::kill(-group, SIGKILL); }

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
    auto native = std::make_unique<Native>();
    native->pid = pid;
    native->watchdog = start_group_watchdog(pid);
    return ChildProcess(std::move(native));
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

long ChildProcess::id() const { return m_native->pid; }

bool ChildProcess::has_ended() {
    if (m_native->collected) return true;
    siginfo_t info{};
    // Looked at without collecting it, so that its group can still be ended by its id.
    const int result = ::waitid(P_PID, static_cast<id_t>(m_native->pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == 0) return false;
    // ECHILD: someone else collected it (SIGCHLD set to SIG_IGN does that), so it has ended.
    // What it left in its group is ended by the watchdog released below, which alone knows
    // that the group's id still names that group.
    if (result < 0 && errno != ECHILD) return false;
    if (result == 0) {
        // What the runtime left running in its group ends with it.
        end_group(m_native->pid);
        while (::waitpid(m_native->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_native->collected = true;
    m_native->release_watchdog();
    return true;
}

void ChildProcess::terminate_and_wait() {
    if (m_native->collected) return;
    // A child that has ended but is not yet collected still takes the signal, so ESRCH does not
    // occur here; any error of the signal is ignored and the wait follows. The group goes
    // first, so that nothing the runtime started outlives it; the child itself is signalled
    // too in case it left its group.
    end_group(m_native->pid);
    ::kill(m_native->pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_native->pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_native->collected = true;
    m_native->release_watchdog();
}

}  // namespace druvanta
