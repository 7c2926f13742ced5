#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_events.hpp"
#include "cli_output.hpp"
#include "printable.hpp"

namespace druvanta::cli {
namespace {

std::string read_back(std::FILE* file) {
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

// What print_answer_for_people writes, stdout and stderr one after the other.
std::string printed(std::string_view command, const Answer& answer) {
    std::FILE* file = std::tmpfile();
    print_answer_for_people(command, answer, file, file);
    return read_back(file);
}

// What the progress sink writes for events in one style.
std::string rendered(EventStyle style, const std::vector<ProgressEvent>& events) {
    std::FILE* file = std::tmpfile();
    double seconds = 0.0;
    StderrProgressSink sink(style, file, [&seconds] { return seconds += 4.0; });
    for (const auto& event : events) sink.emit(event);
    sink.finish();
    return read_back(file);
}

ProgressEvent event(ProgressPhase phase, std::optional<double> pct, std::string message) {
    return {"install_engine", "cuda", phase, pct, std::move(message)};
}

const std::vector<ProgressEvent> kInstall = {
    event(ProgressPhase::Download, 0.0, "Downloading\u2026"),
    event(ProgressPhase::Download, 10.0, "Downloading\u2026"),
    event(ProgressPhase::Download, 33.333333333333336, "Downloading\u2026"),
    event(ProgressPhase::Download, 100.0, "Downloading\u2026"),
    event(ProgressPhase::Verify, std::nullopt, "Verifying checksum\u2026"),
    event(ProgressPhase::Failed, std::nullopt, "bad archive: \x1b[2J"),
};

TEST(CliProgress, JsonStyleWritesEachEventAsItsPayload) {
    const std::string text = rendered(EventStyle::Json, {kInstall[2], kInstall[4]});
    EXPECT_EQ(text,
              R"({"op":"install_engine","component":"cuda","phase":"download","pct":33.333333333333336,"message":"Downloading)" "\u2026" R"("})"
              "\n"
              R"({"op":"install_engine","component":"cuda","phase":"verify","pct":null,"message":"Verifying checksum)" "\u2026" R"("})"
              "\n");
}

TEST(CliProgress, PlainLinesShowEachPhaseAndEachQuarterOnceAndLeaveTheFailureToTheAnswer) {
    EXPECT_EQ(rendered(EventStyle::PlainLines, kInstall),
              "install_engine cuda: Downloading\u2026 0% (0:04)\n"
              "install_engine cuda: Downloading\u2026 33% (0:08, about 0:16 left)\n"
              "install_engine cuda: Downloading\u2026 100% (0:12)\n"
              "install_engine cuda: Verifying checksum\u2026 (0:16)\n");
}

TEST(CliProgress, TheBarShowsTimeLeftAndLeavesTheFailureToTheAnswer) {
    const std::string text = rendered(EventStyle::ProgressBar, {kInstall[2], kInstall[5]});
    EXPECT_EQ(text, "\rinstall_engine cuda [##########                    ]  33.3% Downloading\u2026 0:04, about 0:08 left"
                    "\x1b[K\r\x1b[K");
}

TEST(CliProgress, DurationsReadAsClockTimes) {
    const struct { double seconds; const char* text; } cases[] = {
        {0.2, "0:00"}, {7.0, "0:07"}, {59.6, "1:00"}, {750.0, "12:30"}, {3723.0, "1:02:03"}, {-1.0, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

TEST(CliOutput, TextsFromOutsideReachTheTerminalEscaped) {
    // A server's own reason phrase carrying an escape sequence, as the client reports it.
    const std::string failure = "HTTP status client error (499 \x1b[2J\x1b]0;owned\x07) for url (https://h/x)";
    EXPECT_EQ(printed("install_runtime", Answer::failure(failure)),
              "install_runtime failed: HTTP status client error (499 \\u{1b}[2J\\u{1b}]0;owned\\u{7}) for url (https://h/x)\n");
    EXPECT_EQ(printed("install_runtime", Answer::ok(std::string("1.0\xC2\x9B" "31m"))), "installed: 1.0\\u{9b}31m\n");
}

TEST(CliOutput, EachKindOfAnswerReadsAsItsSentence) {
    RuntimeState state;
    state.runtime_version = "0.4.1";
    state.runtime_binary_present = true;
    state.installed_runtime_versions = {"0.3.0", "0.4.1\x1b"};
    state.engines = {{"mlx", std::nullopt, std::nullopt}, {"cuda", "1.2.0", "1.1.0"}};
    const struct { const char* command; Answer answer; const char* text; } cases[] = {
        {"runtime_state", Answer::ok(state),
         "runtime   active: 0.4.1   previous: none   executable: present\n"
         "runtime versions on disk: 0.3.0, 0.4.1\\u{1b}\n"
         "engine mlx  active: none   previous: none\n"
         "engine cuda active: 1.2.0   previous: 1.1.0\n"},
        {"runtime_state", Answer::ok(RuntimeState{}),
         "runtime   active: none   previous: none   executable: missing\nruntime versions on disk: none\n"},
        {"runtime_installed", Answer::ok(false), "no\n"},
        {"runtime_installed", Answer::ok(true), "yes\n"},
        {"start_runtime", Answer::ok(true), "runtime started; it runs until it ends or Ctrl+C stops it\n"},
        {"update_engine", Answer::ok(std::string("1.2.0")), "installed: 1.2.0\n"},
        {"rollback_engine", Answer::ok(std::string("1.1.0")), "now active: 1.1.0\n"},
        {"remove_engine", Answer::ok(), "done\n"},
        {"remove_engine", Answer::failure("io error: busy"), "remove_engine failed: io error: busy\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(printed(c.command, c.answer), c.text);
    }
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
