#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace druvanta {

// The twelve commands the dashboard may call, whatever a given dispatcher has wired up: the
// permission rule guards these names even in a shell that lacks some of them.
inline constexpr std::array<std::string_view, 12> kPageCommands = {
    "install_runtime", "update_runtime", "install_engine", "update_engine",
    "rollback_runtime", "rollback_engine", "remove_runtime", "remove_engine",
    "runtime_state", "runtime_installed", "start_runtime", "stop_runtime",
};

inline bool is_page_command(std::string_view name) {
    return std::find(kPageCommands.begin(), kPageCommands.end(), name) != kPageCommands.end();
}

}  // namespace druvanta
