#include "command_help.hpp"

#include <algorithm>
#include <array>

namespace druvanta::cli {

namespace {

constexpr std::array<CommandHelp, 12> kCommands = {{
    {"install_runtime", "install the newest runtime and make it active",
     "Downloads the newest runtime build from the release server, checks its SHA-256 digest, puts it\n"
     "in a directory of its own and makes it the active runtime. The version active before is kept\n"
     "to roll back to. Prints the version installed."},
    {"update_runtime", "the same as install_runtime, reported as an update",
     "Installs the newest runtime build exactly as install_runtime does; its progress is reported as\n"
     "an update. Prints the version installed."},
    {"install_engine", "install the newest cuda engine that fits the active runtime",
     "Downloads the newest cuda engine archive built for the active runtime, checks its SHA-256\n"
     "digest, unpacks it into a directory of its own and makes it the active engine. Needs an\n"
     "installed runtime. Prints the version installed."},
    {"update_engine", "the same as install_engine, reported as an update",
     "Installs the newest cuda engine exactly as install_engine does; its progress is reported as an\n"
     "update. Prints the version installed."},
    {"rollback_runtime", "make the previously active runtime active again",
     "Swaps the active and the previous runtime versions. Fails when no previous version is kept.\n"
     "Prints the version now active."},
    {"rollback_engine", "make the previously active cuda engine active again",
     "Swaps the active and the previous cuda engine versions. Fails when no previous version is\n"
     "kept. Prints the version now active."},
    {"remove_runtime", "delete every installed runtime version",
     "Deletes the runtime directory with every version in it. Stop a running runtime first."},
    {"remove_engine", "delete every installed cuda engine version",
     "Deletes the cuda engine directory with every version in it."},
    {"runtime_state", "show what is installed and active",
     "Shows the active and previous runtime versions, whether the runtime executable is present,\n"
     "the runtime versions on disk, and the active and previous version of each engine."},
    {"runtime_installed", "tell whether the active runtime executable is present",
     "Prints yes when the active runtime's executable is on disk, no otherwise."},
    {"start_runtime", "run the active runtime until it ends or Ctrl+C",
     "Starts the active runtime executable and stays until it ends or Ctrl+C (or a termination\n"
     "request, or a closed terminal) stops it; stopping ends the runtime and what it started."},
    {"stop_runtime", "stop a runtime this process started",
     "Stops the runtime this process started, if any; a separate druvanta-cli has started none, so\n"
     "there it does nothing. start_runtime stops its own runtime on Ctrl+C."},
}};

}  // namespace

std::span<const CommandHelp> command_help() { return kCommands; }

const CommandHelp* find_command_help(std::string_view name) {
    const auto it = std::find_if(kCommands.begin(), kCommands.end(), [name](const auto& c) { return c.name == name; });
    return it == kCommands.end() ? nullptr : &*it;
}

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
    for (const auto& command : kCommands) {
        std::string line = "  " + std::string(command.name);
        line.resize(22, ' ');
        text += line + std::string(command.summary) + "\n";
    }
    text +=
        "\n"
        "options:\n"
        "  --json              the answer as one JSON line on stdout, progress events as JSON\n"
        "                      lines on stderr\n"
        "  --verbose           after a failure, also the cause the network library reported\n"
        "  -h, --help          this help; with a command, that command's help\n"
        "  -V, --version       the version\n"
        "\n"
        "exit status: 0 success, 1 the command failed, 2 usage error, 130 interrupted\n";
    return text;
}

std::string command_help_text(const CommandHelp& command) {
    return "Usage: druvanta-cli [--json] [--verbose] " + std::string(command.name) + "\n\n" +
           std::string(command.name) + ": " + std::string(command.summary) + "\n\n" + std::string(command.details) +
           "\n";
}

}  // namespace druvanta::cli
