/*
 * Sorts the arguments into flags and words, then decides from both what is asked for. Nothing is
 * printed or run here; the caller acts on the returned action. The decision waits until the scan
 * is done, so the place of an option does not matter, but an unknown option ends the scan at once.
 */
#include "command_line.hpp"

#include <vector>

#include "command_help.hpp"

namespace druvanta::cli {

namespace {

CommandLine usage_error(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
    CommandLine line;
    bool help = false;
    bool version = false;
    std::vector<std::string_view> words;
    for (const std::string_view argument : arguments) {
        if (argument == "--help" || argument == "-h") help = true;
        else if (argument == "--version" || argument == "-V") version = true;
        else if (argument == "--json") line.json = true;
        else if (argument == "--verbose") line.verbose = true;
        else if (argument.starts_with("-") && argument.size() > 1) {
            // A lone dash does not get here; it counts as a word.
            return usage_error("unknown option '" + std::string(argument) + "'");
        } else words.push_back(argument);
    }
    // Help wins over version when both are given, and version is answered before the words are
    // looked at, however many there are.
    if (version && !help) {
        line.action = CommandLine::Action::Version;
        return line;
    }
    // "help", "help CMD", "--help" and "CMD --help" all ask for help.
    if (!words.empty() && words.front() == "help") {
        help = true;
        words.erase(words.begin());
    }
    // Checked after the word help is taken off, so "help CMD" passes with one word left.
    if (words.size() > 1) return usage_error("commands take no arguments");
    if (help) {
        if (words.empty()) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (!find_command(words.front())) return usage_error("no such command '" + std::string(words.front()) + "'");
        line.action = CommandLine::Action::CommandHelp;
        line.command = std::string(words.front());
        return line;
    }
    if (words.empty()) return usage_error("no command given");
    line.command = std::string(words.front());
    return line;
}

}  // namespace druvanta::cli
