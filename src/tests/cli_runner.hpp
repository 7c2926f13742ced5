#pragma once

#include <filesystem>
#include <string>

namespace druvanta::testing {

struct CliRun {
    int status;
    std::string out;
};

// Runs the built druvanta-cli with the arguments under the given HOME; its stderr goes to
// stderr_file.
CliRun run_cli(const std::string& arguments, const std::filesystem::path& home,
               const std::filesystem::path& stderr_file = "/dev/null");

}  // namespace druvanta::testing
