#pragma once

#include <filesystem>
#include <string>

namespace druvanta::testing {

struct CliRun {
    int status;
    std::string out;
};

// Runs the built druvanta-cli with the arguments (see run_with_home) under the given HOME; its
// stderr goes to stderr_file, or nowhere when that is empty.
CliRun run_cli(const std::string& arguments, const std::filesystem::path& home,
               const std::filesystem::path& stderr_file = {});

}  // namespace druvanta::testing
