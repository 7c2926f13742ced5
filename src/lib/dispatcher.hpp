#pragma once

#include <string_view>
#include <vector>

#include "answer.hpp"
#include "command_table.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"

namespace druvanta {

class OperationQueue;
class RuntimeProcess;

// Routes a call to the command of that exact name in the command table. Holds no state between
// calls.
class Dispatcher {
public:
    struct Context {
        EnvLookup env = process_env;
        Platform platform = Platform::host();
        // Runs the queued commands in the background, one at a time; without it the commands
        // that need the release server are unknown and the other queued ones answer at once.
        OperationQueue* operations = nullptr;
        // The runtime child that start_runtime and stop_runtime act on; without it those
        // commands are unknown.
        RuntimeProcess* runtime = nullptr;
    };

    explicit Dispatcher(Context context) : m_context(std::move(context)) {}

    // Returns true when name is a command this dispatcher has what it needs for: respond is
    // then called exactly once, before this returns or later from the operations' worker.
    // Returns false, calling nothing, otherwise; the caller then answers with
    // messages::command_not_found. Runs on the calling thread.
    bool handle(std::string_view name, Respond respond) const;

    // The names this dispatcher knows, in table order.
    std::vector<std::string_view> command_names() const;

private:
    bool has_what_it_needs(const CommandEntry& command) const;

    Context m_context;
};

}  // namespace druvanta
