// druvanta-cli.exe's text on Windows: arguments arrive as UTF-16, answers leave as UTF-8 with
// "\n" line ends, and a home outside the ANSI code page works. (Ctrl+C, which Wine delivers to
// the console handler for a SIGINT, is tried in tests/e2e_cli.sh.)
#include <windows.h>

#include <gtest/gtest.h>

#include "runtime_fixture.hpp"

namespace druvanta {
namespace {

using testing::RunningProgram;

class CliConsole : public testing::WindowsRuntimeFixture {};

TEST_F(CliConsole, ArgumentsArriveAsUtf16AndAnswersLeaveAsUtf8) {
    // Outside every ANSI code page: the narrow argv would hold question marks.
    RunningProgram cli(DRUVANTA_CLI_PATH, L"--json \u30E6\u30FC\u30B6\u30FC", home);
    EXPECT_EQ(cli.read_line(), "\"Command \xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC not found\"\n");
    EXPECT_EQ(cli.wait(), 2u);
}

TEST_F(CliConsole, TheStateOfAHomeOutsideTheAnsiCodePage) {
    install_probe(false);
    RunningProgram cli(DRUVANTA_CLI_PATH, L"--json runtime_state", home);
    EXPECT_EQ(cli.read_line(),
              R"({"runtimeVersion":"0.3.0","runtimePrevious":null,"runtimeBinaryPresent":true,"installedRuntimeVersions":["0.3.0"],)"
              R"("engines":[{"engine":"mlx","version":null,"previous":null},{"engine":"cuda","version":null,"previous":null}]})"
              "\n");
    EXPECT_EQ(cli.wait(), 0u);
}

}  // namespace
}  // namespace druvanta
