#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Starting, watching and ending one child process. One implementation file per operating
// system (process_posix.cpp, process_win.cpp); nothing here names a system type.
namespace druvanta {

// An environment variable given to a child on top of the caller's own environment.
struct EnvVariable {
    std::string name;
    std::string value;
};

// One started child process, owned by this record. Dropping the record releases the system's
// handles of it without waiting; on POSIX the process runs on, on Windows it ends with
// everything it started (its job object closes, as it does when this process dies). Not
// thread-safe: the owner serialises calls.
class ChildProcess {
public:
    // Starts program with no arguments, in the caller's working directory, with the caller's
    // standard input, output and error and no other open file of the caller. Its environment
    // is the caller's, each of additions replacing every variable of the same name. Blocks
    // until the system has loaded the program or refused it; a refusal (not executable, bad
    // format, missing interpreter, ...) answers the system's error text and leaves no process.
    [[nodiscard]] static std::expected<ChildProcess, std::string> start(const std::filesystem::path& program,
                                                                        const std::vector<EnvVariable>& additions);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    // The system's process id.
    long id() const;

    // Whether the process has ended. An ended process is collected (it leaves no zombie behind),
    // after which terminate_and_wait does nothing. Never blocks.
    bool has_ended();

    // Ends the process at once (SIGKILL on POSIX; on Windows it and every process it started,
    // exit code 1) and waits for it without a time limit. Never fails: a process that has
    // already ended counts as ended, other errors of the termination or the wait are ignored.
    void terminate_and_wait();

private:
    struct Native;
    explicit ChildProcess(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

}  // namespace druvanta
