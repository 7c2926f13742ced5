// druvanta-cli: the command-line front end over the same application as the window.
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application.hpp"
#include "configuration.hpp"
#include "cli_events.hpp"
#include "cli_output.hpp"
#include "command_help.hpp"
#include "command_line.hpp"
#include "console.hpp"
#include "console_control.hpp"
#include "druvanta/stream_stop.hpp"
#include "messages.hpp"
#include "printable.hpp"
#include "runtime_process.hpp"

namespace {

using druvanta::cli::CommandLine;
using druvanta::cli::EventStyle;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kStartRuntime = "start_runtime";

// Returns when the runtime has ended or a stop was requested, then stops the runtime.
void hold_runtime(druvanta::RuntimeProcess& runtime, druvanta::cli::StopSignals& signals) {
    using Event = druvanta::cli::StopSignals::Event;
    // ChildChanged is just a hint to look again, as the child may have changed without ending; any
    // other event is a stop request and leaves the loop. stop() runs in both cases.
    while (runtime.is_running() && signals.wait() == Event::ChildChanged) {
    }
    runtime.stop();
}

// A text one thread leaves for the end of the command: the network library's last account of a
// failed transfer, or why an engine archive was unpacked from the file, kept for --verbose.
class LastText {
public:
    void set(const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
    // Returns a copy made under the lock, since the text may be set from another thread while this
    // one reads it. Empty means nothing was set.
    std::optional<std::string> get() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
private:
    std::mutex m_mutex;
    std::optional<std::string> m_text;
};

void say_once_that_it_waits() {
    // Static, so the message appears once per process however often the hook is called.
    static std::once_flag once;
    std::call_once(once, [] {
        std::fprintf(stderr, "%s\n", std::string(druvanta::messages::kWaitingForAnotherInstall).c_str());
    });
}

int run_command(const CommandLine& line) {
    // Before the install worker starts its thread, which would otherwise take the signals.
    std::optional<druvanta::cli::StopSignals> stop_signals;
    const bool starts_runtime = line.command == kStartRuntime;
    const EventStyle style = line.json                                ? EventStyle::Json
                             : druvanta::cli::stderr_is_terminal() ? EventStyle::ProgressBar
                                                                   : EventStyle::PlainLines;
    // Two ways to take Ctrl+C, one per run: a started runtime has to be stopped before the process
    // ends, so its signals are waited for in hold_runtime, while other commands may simply exit.
    if (starts_runtime) stop_signals.emplace();
    else druvanta::cli::exit_on_interrupt(style == EventStyle::ProgressBar);

    // Declared before app, as are cause and slow_path, because app is given this sink and
    // callbacks that refer to the other two. Locals are destroyed in reverse order, so all three
    // outlive it.
    druvanta::cli::StderrProgressSink events(style);
    druvanta::Configuration configuration = druvanta::Configuration::compiled_in();
    druvanta::OperationSettings& options = configuration.operations;
    options.on_wait_for_other_process = say_once_that_it_waits;
    LastText cause;
    LastText slow_path;
    if (line.verbose) {
        options.http.on_transport_failure = [&cause](const std::string& text) { cause.set(text); };
        options.on_slow_path = [&slow_path](druvanta::StreamStop reason) {
            slow_path.set(std::string(druvanta::stream_stop_text(reason)));
        };
    }
    druvanta::Application app(options, events);

    std::promise<druvanta::Answer> answered;
    auto answer_future = answered.get_future();
    // The answer may come from another thread, so it travels through a promise. The callback must
    // run at most once, as a second set_value would throw.
    const bool known = app.dispatcher().handle(line.command, [&answered](druvanta::Answer answer) {
        answered.set_value(std::move(answer));
    });
    // Returns before the future is read, since get() would wait for good for an answer that no
    // handler gives.
    if (!known) {
        const auto text = druvanta::messages::command_not_found(line.command);
        if (line.json) druvanta::cli::print_answer_json(druvanta::Answer::failure(text));
        else std::fprintf(stderr, "druvanta-cli: %s (see druvanta-cli --help)\n", text.c_str());
        return kExitUsage;
    }
    const druvanta::Answer answer = answer_future.get();
    events.finish();
    if (line.json) druvanta::cli::print_answer_json(answer);
    else druvanta::cli::print_answer_for_people(line.command, answer);
    // stdout may be buffered, so it is flushed to keep the notes below after the answer when both
    // streams reach one terminal.
    std::fflush(stdout);
    if (const auto reason = slow_path.get()) {
        std::fprintf(stderr, "unpacked from the downloaded file, not while it arrived: %s\n", reason->c_str());
    }
    if (!answer.success) {
        if (const auto text = cause.get()) std::fprintf(stderr, "cause: %s\n", druvanta::cli::printable(*text).c_str());
    }
    // Blocks here until the runtime ends or a stop is asked for; the exit hooks follow, so they
    // run after it was stopped.
    if (answer.success && stop_signals) hold_runtime(app.runtime(), *stop_signals);
    app.exit_hooks().run();
    return answer.success ? 0 : kExitFailure;
}

int run(std::span<const std::string_view> arguments) {
    const CommandLine line = druvanta::cli::parse_command_line(arguments);
    switch (line.action) {
    case CommandLine::Action::Version:
        std::puts("druvanta-cli " DRUVANTA_VERSION);
        return 0;
    case CommandLine::Action::Help:
        std::fputs(druvanta::cli::usage_text().c_str(), stdout);
        return 0;
    case CommandLine::Action::CommandHelp:
        // The parser returns CommandHelp only for a name find_command knew, so the result can be
        // used without a check.
        std::fputs(druvanta::cli::command_help_text(*druvanta::find_command(line.command)).c_str(), stdout);
        return 0;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "druvanta-cli: %s\nTry 'druvanta-cli --help' for the commands and options.\n",
                     line.error.c_str());
        return kExitUsage;
    case CommandLine::Action::Run: break;
    }
    return run_command(line);
}

}  // namespace

int main(int argc, char** argv) {
    druvanta::cli::prepare_standard_streams();
    // texts owns the characters that arguments merely views, so it has to live as long as
    // arguments does.
    const std::vector<std::string> texts = druvanta::cli::program_arguments(argc, argv);
    const std::vector<std::string_view> arguments(texts.begin(), texts.end());
    return run(arguments);
}
