#pragma once

#include <span>
#include <string_view>

#include "answer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"

namespace druvanta {

class Installer;
class RuntimeProcess;

// How a command runs.
enum class Runs {
    AtOnce,  // on the calling thread: it answers before the dispatcher returns
    Queued,  // on the operations' worker, behind everything queued before it, holding the install
             // tree: it answers from there
};

// What a command works on; a dispatcher that lacks it does not know the command.
enum class Needs {
    InstallTree,    // the install tree alone. A queued one leaves a missing install root missing,
                    // and runs at once where the dispatcher has no queue.
    ReleaseServer,  // the operations' queue, which reaches the release server; creates the root
    RuntimeChild,   // the runtime child process
};

// What a handler is given. The references live for the call only.
struct CommandCall {
    std::string_view name;
    const EnvLookup& env;
    const Platform& platform;
    RuntimeProcess* runtime;  // set for Needs::RuntimeChild
    Installer* installer;     // set on the operations' worker, for a queued command
};

struct CommandEntry {
    std::string_view name;
    Runs runs;
    Needs needs;
    std::string_view summary;  // the help's line
    std::string_view details;  // the help's paragraph
    Answer (*handler)(const CommandCall& call);  // blocking; runs where runs says
};

// The twelve commands the page may call, in the help's order: the dispatcher, the command
// line's help and the permission rule all read this one table (the rule guards these names even
// in a shell that lacks some of them).
std::span<const CommandEntry> command_table();

// The entry of exactly that name (case and all), if any.
const CommandEntry* find_command(std::string_view name);

}  // namespace druvanta
