#include "page_call_kind.hpp"

#include "command_table.hpp"

namespace druvanta {

ClassifiedCall classify_page_call(std::string_view name) {
    if (const auto builtin = find_builtin(name)) {
        return {builtin->granted ? PageCallKind::GrantedBuiltin : PageCallKind::RefusedBuiltin, builtin->command};
    }
    return {find_command(name) ? PageCallKind::Command : PageCallKind::Unknown, std::nullopt};
}

}  // namespace druvanta
