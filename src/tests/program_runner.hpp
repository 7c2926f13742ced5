#pragma once

#include <filesystem>
#include <string>

namespace druvanta::testing {

struct ProgramRun {
    int status;       // the exit status (on POSIX -1 when a signal ended it)
    std::string out;  // everything written to standard output
};

// Runs program with the arguments under HOME=home (every other variable is this process's) and
// blocks until it ends. arguments is a command-line tail of blank-separated words: on POSIX the
// shell reads it (so it may redirect or hold further commands), on Windows the program itself.
// Standard error goes to stderr_file, or is discarded when that is empty.
ProgramRun run_with_home(const std::filesystem::path& program, const std::string& arguments,
                         const std::filesystem::path& home, const std::filesystem::path& stderr_file = {});

}  // namespace druvanta::testing
