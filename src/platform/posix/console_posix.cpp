/*
 * Drops the program's name from the arguments, even with argc 0, and asks isatty about stderr.
 */
#include "console.hpp"

#include <unistd.h>

namespace druvanta::cli {

void prepare_standard_streams() {}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace druvanta::cli
