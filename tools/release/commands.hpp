#pragma once

// The commands of druvanta-release; each answers the process's exit status and prints its
// account on standard output, failures on standard error.

#include <string_view>

#include "command_line.hpp"

namespace druvanta::release {

int run_keygen(const Arguments& arguments);
int run_add(const Arguments& arguments);
int run_publish(const Arguments& arguments);
int run_resign(const Arguments& arguments);
int run_verify(const Arguments& arguments);
int run_prune(const Arguments& arguments);

// Prints "druvanta-release: {text}" on standard error; answers kExitFailure.
int refuse(std::string_view text);

}  // namespace druvanta::release
