#pragma once

#include <string>
#include <string_view>

// Every text of the command layer that reaches the page, one place per message.
namespace druvanta::messages {

// The install operations' failures before the store is reached (the store's own texts are
// InstallerError::message()).
inline constexpr std::string_view kHomeNotResolved = "Could not resolve the home directory";
inline constexpr std::string_view kRuntimeNotInstalledForEngine = "Install the runtime before installing an engine";
// Shown once when a change of the install tree has to wait for another process's.
inline constexpr std::string_view kWaitingForAnotherInstall = "Waiting for another Druvanta install to finish\u2026";

inline std::string bad_installed_runtime_version(std::string_view text, std::string_view detail) {
    return "bad installed runtime version " + std::string(text) + ": " + std::string(detail);
}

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

// The user's one instance, on the process's error output.
namespace druvanta::messages {

inline std::string instance_unavailable(std::string_view reason) {
    return "Druvanta runs without a check for another window: " + std::string(reason);
}
inline std::string handover_ignored(std::string_view reason) {
    return "ignored what another start of Druvanta handed over: " + std::string(reason);
}
inline std::string handover_not_a_link(std::string_view scheme) {
    return "not a " + std::string(scheme) + ": link";
}

}  // namespace druvanta::messages
