#pragma once

#include <string>
#include <string_view>

#include "operation_messages.hpp"

// Every text of the command layer that reaches the page, one place per message. The texts of
// the install operations come in through operation_messages.hpp.
namespace druvanta::messages {

inline std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

inline constexpr std::string_view kRuntimeDirectoryNotResolved = "Could not resolve the runtime directory";
inline constexpr std::string_view kRuntimeNotInstalled = "Runtime is not installed";

// error: the operating system's text for the refused process creation.
inline std::string failed_to_start_runtime(std::string_view error) {
    return "Failed to start runtime: " + std::string(error);
}

}  // namespace druvanta::messages
