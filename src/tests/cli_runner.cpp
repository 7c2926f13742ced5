#include "cli_runner.hpp"

#include "program_runner.hpp"

namespace druvanta::testing {

CliRun run_cli(const std::string& arguments, const std::filesystem::path& home,
               const std::filesystem::path& stderr_file) {
    const ProgramRun run = run_with_home(DRUVANTA_CLI_PATH, arguments, home, stderr_file);
    return {run.status, run.out};
}

}  // namespace druvanta::testing
