#include "dispatcher.hpp"

#include <stdexcept>
#include <string>

#include "druvanta/json_writer.hpp"
#include "operation_queue.hpp"
#include "runtime_process.hpp"
#include "store_commands.hpp"

namespace druvanta {

namespace {

Answer operation_answer(const OperationResult& result) {
    return result ? Answer::ok(json_string(*result)) : Answer::failure(result.error());
}

}  // namespace

Dispatcher::Dispatcher(Context context) : m_context(std::move(context)) {
    const EnvLookup& env = m_context.env;
    const Platform& platform = m_context.platform;
    if (OperationQueue* operations = m_context.operations) {
        for (Operation operation : {Operation::InstallRuntime, Operation::UpdateRuntime, Operation::InstallEngine,
                                    Operation::UpdateEngine}) {
            add(operation_name(operation),
                [operations, operation](Respond& respond) {
                operations->enqueue(operation, [respond = std::move(respond)](OperationResult result) {
                    respond(operation_answer(result));
                });
            });
        }
    }
    // Rollback and removal change the install tree: with the operations' queue they wait their
    // turn behind the installs queued before them and answer from its worker.
    OperationQueue* operations = m_context.operations;
    const auto change = [&env, operations](Answer (*command)(const EnvLookup&, Component), Component component) {
        return [&env, operations, command, component](Respond& respond) {
            if (!operations) return respond(command(env, component));
            // The queued change may outlive this dispatcher: it keeps its own environment.
            operations->enqueue_tree_change([env, command, component, respond = std::move(respond)](
                                        const std::optional<std::string>& lock_failure) {
                respond(lock_failure ? Answer::failure(*lock_failure) : command(env, component));
            });
        };
    };
    add("rollback_runtime", change(store_commands::rollback, Component::Runtime));
    add("rollback_engine", change(store_commands::rollback, Component::CudaEngine));
    add("remove_runtime", change(store_commands::remove, Component::Runtime));
    add("remove_engine", change(store_commands::remove, Component::CudaEngine));
    add("runtime_state", [&env, &platform](Respond& respond) {
        respond(store_commands::runtime_state(env, platform));
    });
    add("runtime_installed", [&env, &platform](Respond& respond) {
        respond(store_commands::runtime_installed(env, platform));
    });
    if (RuntimeProcess* runtime = m_context.runtime) {
        add("start_runtime", [runtime](Respond& respond) {
            const auto started = runtime->start();
            respond(started ? Answer::ok("true") : Answer::failure(started.error()));
        });
        add("stop_runtime", [runtime](Respond& respond) {
            runtime->stop();
            respond(Answer::ok("null"));
        });
    }
}

void Dispatcher::add(std::string_view name, std::function<void(Respond&)> run) {
    if (name.size() < kShortestName || name.size() > kLongestName) {
        throw std::logic_error("command name outside the dispatcher's length table: " + std::string(name));
    }
    m_by_length.at(name.size()).push_back(m_commands.size());
    m_commands.push_back({name, std::move(run)});
}

const Dispatcher::Command* Dispatcher::find(std::string_view name) const {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (std::size_t index : m_by_length[name.size()]) {
        if (m_commands[index].name == name) return &m_commands[index];
    }
    return nullptr;
}

bool Dispatcher::handle(std::string_view name, Respond respond) const {
    const Command* command = find(name);
    if (!command) return false;
    command->run(respond);
    return true;
}

std::vector<std::string_view> Dispatcher::command_names() const {
    std::vector<std::string_view> names;
    for (const auto& command : m_commands) names.push_back(command.name);
    return names;
}

}  // namespace druvanta
