#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "command_help.hpp"
#include "command_line.hpp"

namespace druvanta::cli {
namespace {

CommandLine parse(std::vector<std::string_view> arguments) { return parse_command_line(arguments); }

TEST(CliCommandLine, ReadsCommandsOptionsAndHelpInAnyOrder) {
    using Action = CommandLine::Action;
    const struct {
        std::vector<std::string_view> arguments;
        Action action;
        std::string command;
        bool json;
        bool verbose;
        std::string error;
    } cases[] = {
        {{"runtime_state"}, Action::Run, "runtime_state", false, false, ""},
        {{"--json", "install_engine"}, Action::Run, "install_engine", true, false, ""},
        {{"install_engine", "--verbose", "--json"}, Action::Run, "install_engine", true, true, ""},
        {{"Runtime_State"}, Action::Run, "Runtime_State", false, false, ""},  // the dispatcher answers
        {{"--help"}, Action::Help, "", false, false, ""},
        {{"-h", "--json"}, Action::Help, "", true, false, ""},
        {{"help"}, Action::Help, "", false, false, ""},
        {{"help", "rollback_engine"}, Action::CommandHelp, "rollback_engine", false, false, ""},
        {{"rollback_engine", "--help"}, Action::CommandHelp, "rollback_engine", false, false, ""},
        {{"-V"}, Action::Version, "", false, false, ""},
        {{"--version"}, Action::Version, "", false, false, ""},
        {{"--jsn", "runtime_state"}, Action::UsageError, "", false, false, "unknown option '--jsn'"},
        {{"runtime_state", "-x"}, Action::UsageError, "", false, false, "unknown option '-x'"},
        {{"runtime_state", "extra"}, Action::UsageError, "", false, false, "commands take no arguments"},
        {{"--json"}, Action::UsageError, "", true, false, "no command given"},
        {{}, Action::UsageError, "", false, false, "no command given"},
        {{"help", "instal_runtime"}, Action::UsageError, "", false, false, "no such command 'instal_runtime'"},
        {{"help", "a", "b"}, Action::UsageError, "", false, false, "commands take no arguments"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto a : c.arguments) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.error, c.error);
        if (c.action == Action::UsageError) continue;
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.json, c.json);
        EXPECT_EQ(line.verbose, c.verbose);
    }
}

TEST(CliHelp, DescribesEachPageCommandOnceWithALineInTheUsage) {
    const std::string usage = usage_text();
    for (const auto& command : command_table()) {
        EXPECT_NE(usage.find("  " + std::string(command.name) + " "), std::string::npos) << command.name;
        EXPECT_NE(command_help_text(command).find(command.details), std::string::npos);
    }
}

}  // namespace
}  // namespace druvanta::cli
