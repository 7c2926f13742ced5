/*
 * Looks a name up among the built-ins first and in the command table second, so a name found in
 * both counts as a built-in.
 */
#include "page_call_kind.hpp"

#include "builtin_commands.hpp"
#include "command_table.hpp"

namespace druvanta {

ClassifiedCall classify_page_call(std::string_view name) {
    if (const BuiltinEntry* builtin = find_builtin(name)) {
        return {builtin->grant == Grant::Granted ? PageCallKind::GrantedBuiltin : PageCallKind::RefusedBuiltin, builtin};
    }
    return {find_command(name) ? PageCallKind::Command : PageCallKind::Unknown, nullptr};
}

}  // namespace druvanta
