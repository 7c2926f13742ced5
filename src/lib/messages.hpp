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

inline std::string not_allowed_by_acl(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

// A built-in command whose argument object lacks a member it reads, or is not an object.
inline std::string invalid_arguments(std::string_view name, std::string_view member) {
    return "Command " + std::string(name) + " needs the text argument \"" + std::string(member) + "\"";
}

inline constexpr std::string_view kNoButtonHeldForDragging = "No mouse button is held down to drag the window with";

// Start-up failures, on the process's error output.
inline std::string build_failed(std::string_view error) {
    return "error while building Druvanta desktop: " + std::string(error);
}
inline std::string setup_failed(std::string_view error) { return "Failed to setup app: " + std::string(error); }

inline constexpr std::string_view kRuntimeDirectoryNotResolved = "Could not resolve the runtime directory";
inline constexpr std::string_view kRuntimeNotInstalled = "Runtime is not installed";

// error: the operating system's text for the refused process creation.
inline std::string failed_to_start_runtime(std::string_view error) {
    return "Failed to start runtime: " + std::string(error);
}

}  // namespace druvanta::messages
