/*
 * Turns the words after the program name into a ParsedLine and composes the help texts, both from
 * the command table. Parsing runs no command and prints nothing: it returns an action, such as
 * running a command or reporting a usage error, for the caller to carry out. Option names, operand
 * counts and required options come from the table entry, so a change there reaches parser and help
 * together. Commands later read their options through value and values.
 */
#include "command_line.hpp"

#include <algorithm>

namespace druvanta::release {

// Gives the first value when an option was repeated. A flag is stored with an empty string, so a
// given flag yields "" and only an absent option yields nullopt.
std::optional<std::string> Arguments::value(std::string_view option) const {
    const auto found = options.find(option);
    if (found == options.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
}

std::vector<std::string> Arguments::values(std::string_view option) const {
    const auto found = options.find(option);
    return found == options.end() ? std::vector<std::string>{} : found->second;
}

// Returns null for an unknown name. The pointer travels on in ParsedLine, so the entries that
// command_table refers to must outlive this call.
const CommandEntry* find_command(std::string_view name) {
    const auto table = command_table();
    const auto found = std::find_if(table.begin(), table.end(), [&](const CommandEntry& entry) { return entry.name == name; });
    return found == table.end() ? nullptr : &*found;
}

namespace {

// command stays null while no command has been recognised; later errors carry it, so the caller
// can tell which command was misused.
ParsedLine usage_error(std::string text, const CommandEntry* command = nullptr) {
    ParsedLine line;
    line.action = ParsedLine::Action::UsageError;
    line.command = command;
    line.error = std::move(text);
    return line;
}

}  // namespace

ParsedLine parse_command_line(std::span<const std::string_view> arguments) {
    if (arguments.empty()) return usage_error("no command given");
    const std::string_view first = arguments.front();
    if (first == "--help" || first == "-h" || first == "help") {
        // Only the word "help" looks at what follows: "help add" asks about one command, while
        // "--help add" gives the general text.
        if (first == "help" && arguments.size() > 1) {
            const CommandEntry* command = find_command(arguments[1]);
            if (!command) return usage_error("no command " + std::string(arguments[1]));
            return ParsedLine{ParsedLine::Action::CommandHelp, command, {}, {}};
        }
        return ParsedLine{ParsedLine::Action::Help, nullptr, {}, {}};
    }
    if (first == "--version" || first == "-V") return ParsedLine{ParsedLine::Action::Version, nullptr, {}, {}};
    const CommandEntry* command = find_command(first);
    if (!command) return usage_error("no command " + std::string(first));

    ParsedLine line{ParsedLine::Action::Run, command, {}, {}};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Help wins over missing operands and options, which are checked after the loop, but an
        // error in an earlier word has already returned.
        if (argument == "--help" || argument == "-h") return ParsedLine{ParsedLine::Action::CommandHelp, command, {}, {}};
        // Words with a single dash, apart from -h, count as operands too.
        if (!argument.starts_with("--")) {
            line.arguments.positional.emplace_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        // With no '=' the position is npos and substr takes the whole word. Only the first '='
        // splits, so "--name=a=b" has the value "a=b".
        const std::string_view name = argument.substr(0, equals);
        const auto option = std::find_if(command->options.begin(), command->options.end(),
                                       [&](const OptionEntry& candidate) { return candidate.name == name; });
        if (option == command->options.end()) {
            return usage_error(std::string(command->name) + " has no option " + std::string(name), command);
        }
        std::string value;
        if (!option->value.empty()) {
            if (equals != std::string_view::npos) {
                value = std::string(argument.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                // Takes the next word whatever it looks like, even one that starts with "--", and
                // advances i so the loop does not read it again.
                value = std::string(arguments[++i]);
            } else {
                return usage_error(std::string(name) + " needs a value: " + std::string(option->value), command);
            }
        } else if (equals != std::string_view::npos) {
            return usage_error(std::string(name) + " takes no value", command);
        }
        // operator[] creates an empty list on first use, so a list with entries means the option
        // came before. Flags push an empty string below, which lets this test catch a repeated
        // flag as well.
        auto& values = line.arguments.options[std::string(name)];
        if (!values.empty() && !option->repeatable) {
            return usage_error(std::string(name) + " given twice", command);
        }
        values.push_back(std::move(value));
    }
    const std::size_t operands = line.arguments.positional.size();
    if (operands < command->min_operands || operands > command->max_operands) {
        return usage_error(std::string(command->name) + " takes " + std::string(command->operands), command);
    }
    for (const auto required : command->required) {
        if (!line.arguments.has(required)) {
            return usage_error(std::string(command->name) + " needs " + std::string(required), command);
        }
    }
    return line;
}

std::string usage_text() {
    std::string text =
        "Usage: druvanta-release COMMAND [OPERANDS] [OPTIONS]\n"
        "       druvanta-release help [COMMAND] | COMMAND --help\n"
        "       druvanta-release --help | --version\n"
        "\n"
        "Makes signed release trees for the Druvanta desktop application: keys, versions, their\n"
        "manifests and signatures, laid out for any static web host or CDN.\n"
        "\n"
        "commands:\n";
    for (const auto& command : command_table()) {
        std::string line = "  " + std::string(command.name);
        // Pads to column 12, but resize also cuts: with the two leading spaces, a command name may
        // have at most nine characters to stay whole and keep a gap before its summary.
        line.resize(12, ' ');
        text += line + std::string(command.summary) + "\n";
    }
    text +=
        "\n"
        "COMPONENT is runtime, engine/cuda or desktop (the Windows setup of the app itself,\n"
        "target desktop-win-x64).\n"
        "\n"
        "environment:\n"
        "  DRUVANTA_RELEASE_PASSPHRASE  the secret key's passphrase, for unattended use (otherwise\n"
        "                               asked on the terminal)\n"
        "  DRUVANTA_RELEASE_KEYS        the public keys verify trusts when no --public-key is given\n"
        "\n"
        "exit status: 0 success, 1 the command failed or refused, 2 usage error\n";
    return text;
}

std::string command_help_text(const CommandEntry& command) {
    std::string text = "Usage: druvanta-release " + std::string(command.name) + " " + std::string(command.operands);
    for (const auto& option : command.options) {
        // Required options appear bare and the others in brackets; "..." follows one that may be
        // repeated, as in "[--name VALUE]...".
        const bool required = std::find(command.required.begin(), command.required.end(), option.name) != command.required.end();
        std::string word = std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
        text += required ? " " + word : " [" + word + "]";
        if (option.repeatable) text += "...";
    }
    text += "\n\n" + std::string(command.name) + ": " + std::string(command.summary) + "\n\n" +
            std::string(command.details) + "\n";
    if (!command.options.empty()) text += "\noptions:\n";
    for (const auto& option : command.options) {
        std::string line = "  " + std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
        // Help text starts at column 34. A 20-character line gets 14 spaces; one of 34 or more
        // stays whole, and its help moves to the next line, indented by 34.
        if (line.size() < 34) line.resize(34, ' ');
        else line += "\n" + std::string(34, ' ');
        text += line + std::string(option.help) + "\n";
    }
    return text;
}

}  // namespace druvanta::release
