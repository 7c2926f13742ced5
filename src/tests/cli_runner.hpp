#pragma once

#include <filesystem>
#include <string>

namespace druvanta::testing {

struct CliRun {
    int status;
    std::string out;
};

// Runs the built druvanta-cli with the arguments under the given HOME; stderr is dropped.
CliRun run_cli(const std::string& arguments, const std::filesystem::path& home);

}  // namespace druvanta::testing
