// The tool's command line: one table of commands read by the parser and by --help.

#include <gtest/gtest.h>

#include "command_line.hpp"

namespace druvanta::release {
namespace {

// The vector is gone once this returns, so the result must not point into it.
ParsedLine parse(std::initializer_list<std::string_view> words) {
    const std::vector<std::string_view> arguments(words);
    return parse_command_line(arguments);
}

// Covers both ways of giving a value, "--base-url=..." and a separate word. In "--artifact a=b"
// the '=' belongs to the value. Operands keep their order although options stand between them.
TEST(ReleaseCommandLine, ReadsOperandsAndOptionsInAnyOrder) {
    const auto line = parse({"add", "--base-url=https://r.example", "tree", "runtime", "--artifact", "a=b", "0.4.0",
                             "--artifact", "c=d", "--allow-http"});
    // Asserted because the command is dereferenced next; the parser's error text is shown on
    // failure.
    ASSERT_EQ(line.action, ParsedLine::Action::Run) << line.error;
    EXPECT_EQ(line.command->name, "add");
    EXPECT_EQ(line.arguments.positional, (std::vector<std::string>{"tree", "runtime", "0.4.0"}));
    EXPECT_EQ(line.arguments.values("--artifact"), (std::vector<std::string>{"a=b", "c=d"}));
    EXPECT_EQ(line.arguments.value("--base-url"), "https://r.example");
    EXPECT_TRUE(line.arguments.has("--allow-http"));
}

TEST(ReleaseCommandLine, UsageErrorsSayWhatIsWrong) {
    // The texts are compared whole, so rewording a message means changing this table. A second
    // --keep is refused, although --artifact may be repeated in the test above, and --base-url,
    // which add accepts, is unknown to publish.
    const struct { std::vector<std::string_view> words; std::string error; } cases[] = {
        {{}, "no command given"},
        {{"sign"}, "no command sign"},
        {{"verify"}, "verify takes TREE|URL"},
        {{"verify", "a", "b"}, "verify takes TREE|URL"},
        {{"prune", "tree"}, "prune needs --keep"},
        {{"prune", "tree", "--keep"}, "--keep needs a value: N"},
        {{"prune", "tree", "--keep", "1", "--keep", "2"}, "--keep given twice"},
        {{"prune", "tree", "--keep", "1", "--dry-run=yes"}, "--dry-run takes no value"},
        {{"publish", "t", "runtime", "0.4.0", "--secret-key", "k", "--base-url", "x"}, "publish has no option --base-url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto line = parse_command_line(c.words);
        EXPECT_EQ(line.action, ParsedLine::Action::UsageError);
        EXPECT_EQ(line.error, c.error);
    }
}

// Goes through the command table, so a command added there is tested without a change here. The
// line has no operands, so --help must win over the error for missing ones that "verify" alone
// gives.
TEST(ReleaseCommandLine, HelpForEveryCommandNamesItsOptions) {
    for (const auto& command : command_table()) {
        SCOPED_TRACE(command.name);
        const auto line = parse({command.name, "--help"});
        ASSERT_EQ(line.action, ParsedLine::Action::CommandHelp);
        const std::string help = command_help_text(*line.command);
        EXPECT_TRUE(help.starts_with("Usage: druvanta-release " + std::string(command.name)));
        // A plain expectation, so one run reports all the options the help text leaves out.
        for (const auto& option : command.options) EXPECT_NE(help.find(option.name), std::string::npos) << option.name;
        // The spaces around the name keep it from being found inside a longer word of the usage
        // text.
        EXPECT_NE(usage_text().find("  " + std::string(command.name) + " "), std::string::npos);
    }
}

}  // namespace
}  // namespace druvanta::release
