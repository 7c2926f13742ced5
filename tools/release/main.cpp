// druvanta-release: the publisher's tool for signed release trees.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"

int main(int argc, char** argv) {
    using druvanta::release::ParsedLine;
    // Skips argv[0]. The views point into argv, which lasts as long as main.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedLine line = druvanta::release::parse_command_line(arguments);
    switch (line.action) {
    case ParsedLine::Action::Version:
        std::puts("druvanta-release " DRUVANTA_VERSION);
        return druvanta::release::kExitSuccess;
    case ParsedLine::Action::Help:
        std::fputs(druvanta::release::usage_text().c_str(), stdout);
        return druvanta::release::kExitSuccess;
    case ParsedLine::Action::CommandHelp:
        std::fputs(druvanta::release::command_help_text(*line.command).c_str(), stdout);
        return druvanta::release::kExitSuccess;
    case ParsedLine::Action::UsageError:
        // With command set to the publish row the hint reads 'druvanta-release publish --help',
        // with null 'druvanta-release --help'. The temporary string lives until fprintf returns.
        std::fprintf(stderr, "druvanta-release: %s\nTry 'druvanta-release %s--help'.\n", line.error.c_str(),
                     line.command ? (std::string(line.command->name) + " ").c_str() : "");
        return druvanta::release::kExitUsage;
    case ParsedLine::Action::Run: break;
    }
    // Only Run gets here, and it needs a non-null command, as CommandHelp does. The handler's
    // answer becomes the exit status.
    return line.command->run(line.arguments);
}
