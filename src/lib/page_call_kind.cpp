#include "page_call_kind.hpp"

#include "page_commands.hpp"

namespace druvanta {

ClassifiedCall classify_page_call(std::string_view name) {
    if (const auto builtin = find_builtin(name)) {
        return {builtin->granted ? PageCallKind::GrantedBuiltin : PageCallKind::RefusedBuiltin, builtin->command};
    }
    return {is_page_command(name) ? PageCallKind::Command : PageCallKind::Unknown, std::nullopt};
}

}  // namespace druvanta
