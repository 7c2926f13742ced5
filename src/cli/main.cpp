// druvanta-cli: the command-line front end over the same dispatcher as the window.
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>


#include "cli_events.hpp"
#include "cli_output.hpp"
#include "terminal.hpp"
#include "application.hpp"
#include "messages.hpp"
#include "runtime_process.hpp"
#include "stop_signals.hpp"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kStartRuntime = "start_runtime";

void print_usage(std::FILE* out, const druvanta::Dispatcher& dispatcher) {
    std::fprintf(out, "usage: druvanta-cli [--json] <command>\n"
                      "       druvanta-cli --help | --version\n\ncommands:\n");
    for (auto name : dispatcher.command_names()) std::fprintf(out, "  %.*s\n", int(name.size()), name.data());
    std::fprintf(out, "\nWith --json the answer is one JSON line on stdout and progress events are JSON\n"
                      "lines on stderr. Exit status: 0 success, 1 the command failed, 2 usage error.\n"
                      "start_runtime stays until the runtime ends or Ctrl+C (or SIGTERM, SIGHUP, SIGQUIT)\n"
                      "stops it with everything it started.\n");
}

// Returns when the runtime has ended or a stop was requested, then stops the runtime.
void hold_runtime(druvanta::RuntimeProcess& runtime, druvanta::cli::StopSignals& signals) {
    using Event = druvanta::cli::StopSignals::Event;
    while (runtime.is_running() && signals.wait() == Event::ChildChanged) {
    }
    runtime.stop();
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool help = false;
    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") help = true;
        else if (arg == "--version") { std::puts("druvanta-cli " DRUVANTA_VERSION); return 0; }
        else if (arg == "--json") json = true;
        else words.push_back(arg);
    }
    // Before the install operations start their thread, which would otherwise take Ctrl+C and
    // end the process without stopping the runtime.
    std::optional<druvanta::cli::StopSignals> stop_signals;
    if (words.size() == 1 && words.front() == kStartRuntime && !help) stop_signals.emplace();

    using druvanta::cli::EventStyle;
    druvanta::cli::StderrProgressSink events(json ? EventStyle::Json
                                             : druvanta::cli::stderr_is_terminal() ? EventStyle::ProgressBar
                                                                                   : EventStyle::PlainLines);
    druvanta::ApplicationOptions options;
    options.release_base_url = DRUVANTA_RELEASE_BASE_URL;
    options.on_wait_for_other_process = [] {
        static std::once_flag once;
        std::call_once(once, [] {
            std::fprintf(stderr, "%s\n", std::string(druvanta::messages::kWaitingForAnotherInstall).c_str());
        });
    };
    druvanta::Application app(std::move(options), events);
    const druvanta::Dispatcher& dispatcher = app.dispatcher();
    if (help) { print_usage(stdout, dispatcher); return 0; }
    if (words.size() != 1) {
        std::fprintf(stderr, words.empty() ? "druvanta-cli: no command given\n"
                                           : "druvanta-cli: commands take no arguments\n");
        print_usage(stderr, dispatcher);
        return kExitUsage;
    }

    const std::string_view command = words.front();
    std::promise<druvanta::Answer> answered;
    auto answer_future = answered.get_future();
    const bool known = dispatcher.handle(command, [&answered](druvanta::Answer answer) {
        answered.set_value(std::move(answer));
    });
    if (!known) {
        const auto text = druvanta::messages::command_not_found(command);
        if (json) druvanta::cli::print_answer_json(druvanta::Answer::failure(text));
        else std::fprintf(stderr, "druvanta-cli: %s\n", text.c_str());
        return kExitUsage;
    }
    const druvanta::Answer answer = answer_future.get();
    events.finish();
    if (json) druvanta::cli::print_answer_json(answer);
    else druvanta::cli::print_answer_for_people(command, answer);
    std::fflush(stdout);
    if (answer.success && stop_signals) hold_runtime(app.runtime(), *stop_signals);
    app.exit_hooks().run();
    return answer.success ? 0 : kExitFailure;
}
