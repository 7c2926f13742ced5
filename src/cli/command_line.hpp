#pragma once

#include <span>
#include <string>
#include <string_view>

namespace druvanta::cli {

// What the arguments ask for. Options may come before or after the command.
struct CommandLine {
    enum class Action {
        Run,          // run command
        Help,         // the whole help
        CommandHelp,  // the help of command
        Version,
        UsageError,   // error says why; exit status 2
    };
    Action action = Action::Run;
    std::string command;
    bool json = false;
    bool verbose = false;
    std::string error;
};

// Reads the arguments after the program name. An unknown option, a missing command or a second
// word is a usage error; a command name is not checked here (the dispatcher answers for it),
// except after "help" or with --help, where an unknown one is a usage error too.
CommandLine parse_command_line(std::span<const std::string_view> arguments);

}  // namespace druvanta::cli
