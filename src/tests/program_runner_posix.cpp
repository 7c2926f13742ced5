/*
 * Has the shell run the program with HOME set for that command, and hands back its standard output
 * and exit status.
 */
#include "program_runner.hpp"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace druvanta::testing {

ProgramRun run_with_home(const std::filesystem::path& program, const std::string& arguments,
                         const std::filesystem::path& home, const std::filesystem::path& stderr_file) {
    const std::string errors = stderr_file.empty() ? "/dev/null" : stderr_file.string();
    const std::string command =
        "HOME='" + home.string() + "' '" + program.string() + "' " + arguments + " 2>'" + errors + "'";
    ProgramRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
    // Comes after the read loop, since pclose closes the pipe and output still unread would be
    // lost.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace druvanta::testing
