#pragma once

#include <string>

#include "command_table.hpp"

namespace druvanta::cli {

// The whole --help text: usage, options, one line per command of the table, exit statuses.
std::string usage_text();
// The help of one command: its usage line, summary and details.
std::string command_help_text(const CommandEntry& command);

}  // namespace druvanta::cli
