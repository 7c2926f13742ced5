#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "answer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"

namespace druvanta {

class OperationQueue;
class RuntimeProcess;

// Routes a page call to the command of that exact name. Holds no state between calls.
class Dispatcher {
public:
    struct Context {
        EnvLookup env = process_env;
        Platform platform = Platform::host();
        // Runs the install and update commands in the background and queues the rollback and
        // removal commands behind them; without it the install and update commands are unknown
        // and rollback and removal answer at once.
        OperationQueue* operations = nullptr;
        // The runtime child that start_runtime and stop_runtime act on; without it those
        // commands are unknown.
        RuntimeProcess* runtime = nullptr;
    };

    explicit Dispatcher(Context context);
    Dispatcher(const Dispatcher&) = delete;  // the command table refers to m_context
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Returns true when name is a command: respond is then called exactly once, before this
    // returns or later from a background task. Returns false, calling nothing, otherwise;
    // the caller then answers with messages::command_not_found. Runs on the calling thread.
    bool handle(std::string_view name, Respond respond) const;

    // The names this dispatcher knows, in table order.
    std::vector<std::string_view> command_names() const;

private:
    struct Command {
        std::string_view name;
        std::function<void(Respond&)> run;
    };
    // The table is indexed by name length: every command name has 12 to 17 characters, and
    // add() refuses any other at construction so that no command can be silently unreachable.
    static constexpr std::size_t kShortestName = 12;
    static constexpr std::size_t kLongestName = 17;

    void add(std::string_view name, std::function<void(Respond&)> run);
    const Command* find(std::string_view name) const;

    Context m_context;
    std::vector<Command> m_commands;
    std::array<std::vector<std::size_t>, kLongestName + 1> m_by_length;
};

}  // namespace druvanta
