#pragma once

#include <span>
#include <string>
#include <string_view>

namespace druvanta::cli {

// What a person reads about one command: a line for the list, a paragraph for its own help.
struct CommandHelp {
    std::string_view name;
    std::string_view summary;
    std::string_view details;
};

// Every command of the dispatcher, in the order the help lists them.
std::span<const CommandHelp> command_help();
const CommandHelp* find_command_help(std::string_view name);

// The whole --help text: usage, options, one line per command, exit statuses.
std::string usage_text();
// The help of one command: its usage line, summary and details.
std::string command_help_text(const CommandHelp& command);

}  // namespace druvanta::cli
