#include "cli_runner.hpp"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace druvanta::testing {

CliRun run_cli(const std::string& arguments, const std::filesystem::path& home,
               const std::filesystem::path& stderr_file) {
    const std::string command =
        "HOME='" + home.string() + "' " DRUVANTA_CLI_PATH " " + arguments + " 2>'" + stderr_file.string() + "'";
    CliRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace druvanta::testing
