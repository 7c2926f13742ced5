#pragma once

// The command line of druvanta-release: one table of commands (name, usage, help, options,
// handler) that the parser, --help and main all read.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace druvanta::release {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>, std::less<>> options;  // by name, "--seq"

    bool has(std::string_view option) const { return options.contains(option); }
    // The value of an option given once; none when absent.
    std::optional<std::string> value(std::string_view option) const;
    std::vector<std::string> values(std::string_view option) const;
};

struct OptionEntry {
    std::string_view name;  // "--artifact"
    std::string_view value; // "TARGET=FILE[:REQUIREMENT]"; empty for a flag
    bool repeatable = false;
    std::string_view help;
};

struct CommandEntry {
    std::string_view name;
    std::string_view operands;  // "TREE COMPONENT VERSION"
    std::size_t min_operands = 0;
    std::size_t max_operands = 0;
    std::string_view summary;
    std::string_view details;
    std::vector<OptionEntry> options;
    std::vector<std::string_view> required;  // options that must be given
    int (*run)(const Arguments&) = nullptr;
};

std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

struct ParsedLine {
    enum class Action { Run, Help, CommandHelp, Version, UsageError };
    Action action = Action::Run;
    const CommandEntry* command = nullptr;
    Arguments arguments;
    std::string error;
};

// Reads the arguments after the program name: COMMAND, then its operands and options in any
// order ("--name value" or "--name=value"); "--help" anywhere asks for the command's help.
ParsedLine parse_command_line(std::span<const std::string_view> arguments);

std::string usage_text();
std::string command_help_text(const CommandEntry& command);

}  // namespace druvanta::release
