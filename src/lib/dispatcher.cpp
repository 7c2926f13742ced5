/*
 * Looks a call's name up in the command table, checks that the context holds what the command
 * needs, then queues its handler or runs it on the calling thread. The same check filters the list
 * of names, so a name is listed exactly when a call to it would be taken.
 */
#include "dispatcher.hpp"

#include "operation_queue.hpp"

namespace druvanta {

bool Dispatcher::has_what_it_needs(const CommandEntry& command) const {
    switch (command.needs) {
    case Needs::InstallTree: return true;
    case Needs::ReleaseServer: return m_context.operations != nullptr;
    case Needs::RuntimeChild: return m_context.runtime != nullptr;
    }
    return false;
}

bool Dispatcher::handle(std::string_view name, Respond respond) const {
    const CommandEntry* command = find_command(name);
    if (!command || !has_what_it_needs(*command)) return false;
    // Without a queue, a queued command that needs no release server falls through to the direct
    // call below and its handler gets a null installer.
    if (command->runs == Runs::Queued && m_context.operations) {
        const MissingRoot missing =
            command->needs == Needs::ReleaseServer ? MissingRoot::Create : MissingRoot::LeaveAlone;
        // The queued command may outlive this dispatcher: it keeps its own context.
        m_context.operations->enqueue(missing, [command, context = m_context, respond = std::move(respond)](
                                                   std::expected<Installer*, OperationError> held) {
            // The handler does not run when the installer could not be had; the error itself
            // becomes the answer.
            if (!held) return respond(Answer::failure(std::move(held.error())));
            respond(command->handler({command->name, context.env, context.platform, context.runtime, *held}));
        });
        return true;
    }
    respond(command->handler({command->name, m_context.env, m_context.platform, m_context.runtime, nullptr}));
    return true;
}

std::vector<std::string_view> Dispatcher::command_names() const {
    std::vector<std::string_view> names;
    for (const auto& command : command_table()) {
        if (has_what_it_needs(command)) names.push_back(command.name);
    }
    return names;
}

}  // namespace druvanta
