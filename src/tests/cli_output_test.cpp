#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cli_output.hpp"
#include "druvanta/json_writer.hpp"
#include "printable.hpp"

namespace druvanta::cli {
namespace {

// What print_answer_for_people writes, stdout and stderr one after the other.
std::string printed(std::string_view command, const Answer& answer) {
    std::FILE* file = std::tmpfile();
    print_answer_for_people(command, answer, file, file);
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

TEST(CliOutput, TextsFromOutsideReachTheTerminalEscaped) {
    // A server's own reason phrase carrying an escape sequence, as the client reports it.
    const std::string failure = "HTTP status client error (499 \x1b[2J\x1b]0;owned\x07) for url (https://h/x)";
    EXPECT_EQ(printed("install_runtime", Answer::failure(failure)),
              "install_runtime failed: HTTP status client error (499 \\u{1b}[2J\\u{1b}]0;owned\\u{7}) for url (https://h/x)\n");
    EXPECT_EQ(printed("install_runtime", Answer::ok(json_string("1.0\xC2\x9B" "31m"))), "installed: 1.0\\u{9b}31m\n");
}

TEST(CliOutput, PrintableKeepsTextAndEscapesControlsAndBrokenBytes) {
    const struct { std::string in; std::string out; } cases[] = {
        {"0.4.1 ready \xE2\x80\xA6", "0.4.1 ready \xE2\x80\xA6"},
        {"a\nb\tc\r", "a\\u{a}b\\u{9}c\\u{d}"},
        {"del\x7f", "del\\u{7f}"},
        {"raw csi \x9b" "2J", "raw csi \\x{9b}2J"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace druvanta::cli
