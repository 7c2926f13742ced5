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

// One started child process, owned by this record, in a process group of its own (a job on
// Windows) that holds whatever it starts in turn. The group ends when the record is dropped and
// when this process dies, however it dies, so nothing the child started outlives the shell; a
// process that leaves the group on purpose is out of reach. Dropping the record does not wait.
// Not thread-safe: the owner serialises calls.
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

    // Whether the process has ended. An ended process is collected (it leaves no zombie behind)
    // and what it left running in its group is ended, after which terminate_and_wait does
    // nothing. Never blocks.
    bool has_ended();

    // Ends the process and its group at once (SIGKILL on POSIX, exit code 1 on Windows) and
    // waits for the process without a time limit. Never fails: a process that has already ended
    // counts as ended, other errors of the termination or the wait are ignored.
    void terminate_and_wait();

private:
    struct Native;
    explicit ChildProcess(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

}  // namespace druvanta
