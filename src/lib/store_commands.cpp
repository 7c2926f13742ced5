/*
 * Answers each command from one step on the install tree: resolve the root from the environment,
 * call the store function, then wrap the outcome. Success carries JSON text, failure a plain
 * message, so callers must not parse a failure as JSON.
 */
#include "store_commands.hpp"

#include "druvanta/json_writer.hpp"
#include "druvanta/state_report.hpp"
#include "messages.hpp"

namespace druvanta::store_commands {

Answer runtime_state(const EnvLookup& env, const Platform& platform) {
    const auto root = install_root(env);
    if (!root) return Answer::failure(messages::kHomeNotResolved);
    return Answer::ok(to_json(read_runtime_state(*root, platform)));
}

Answer runtime_installed(const EnvLookup& env, const Platform& platform) {
    const auto root = install_root(env);
    // The && short-circuits, so *root is never dereferenced when no root was resolved.
    const bool installed = root && runtime_executable(*root, platform).has_value();
    return Answer::ok(installed ? "true" : "false");
}

Answer rollback(const EnvLookup& env, Component component) {
    const auto root = install_root(env);
    if (!root) return Answer::failure(messages::kHomeNotResolved);
    const auto version = roll_back_component(*root, component);
    if (!version) return Answer::failure(version.error().message());
    // Quoted as a JSON string, unlike the bare true, false and null literals of the neighbouring
    // commands.
    return Answer::ok(json_string(*version));
}

Answer remove(const EnvLookup& env, Component component) {
    const auto root = install_root(env);
    if (!root) return Answer::failure(messages::kHomeNotResolved);
    const auto removed = remove_installed(*root, component);
    if (!removed) return Answer::failure(removed.error().message());
    return Answer::ok("null");
}

}  // namespace druvanta::store_commands
