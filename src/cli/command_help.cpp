/*
 * Builds the help texts from the command table, so a command added there appears in the list
 * without a change here. usage_text joins fixed text with one line per table entry, while
 * command_help_text lays out a single entry. Both return text ending in a newline and print
 * nothing themselves.
 */
#include "command_help.hpp"

namespace druvanta::cli {

std::string usage_text() {
    std::string text =
        "Usage: druvanta-cli [--json] [--verbose] COMMAND\n"
        "       druvanta-cli help [COMMAND] | COMMAND --help\n"
        "       druvanta-cli --help | --version\n"
        "\n"
        "Installs, updates, rolls back and removes the Druvanta runtime and its cuda engine under\n"
        "~/.druvanta-runtime, as the Druvanta desktop window does.\n"
        "\n"
        "commands:\n";
    for (const auto& command : command_table()) {
        std::string line = "  " + std::string(command.name);
        // Pads to a fixed column: start_runtime takes 15 characters with its indent and gets 7
        // blanks. Names may have at most 19 characters: with 20 the gap is gone, and beyond that
        // resize cuts the name.
        line.resize(22, ' ');
        text += line + std::string(command.summary) + "\n";
    }
    text +=
        "\n"
        "options:\n"
        "  --json              the answer as one JSON line on stdout, progress events as JSON\n"
        "                      lines on stderr\n"
        "  --verbose           after a failure, also the cause the network library reported;\n"
        "                      after an engine install, why the archive was unpacked from the file\n"
        "                      rather than as it arrived, when it was\n"
        "  -h, --help          this help; with a command, that command's help\n"
        "  -V, --version       the version\n"
        "\n"
        "exit status: 0 success, 1 the command failed, 2 usage error, 130 interrupted\n";
    return text;
}

std::string command_help_text(const CommandEntry& command) {
    return "Usage: druvanta-cli [--json] [--verbose] " + std::string(command.name) + "\n\n" +
           std::string(command.name) + ": " + std::string(command.summary) + "\n\n" + std::string(command.details) +
           "\n";
}

}  // namespace druvanta::cli
