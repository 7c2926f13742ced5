#pragma once

#include <string>
#include <string_view>

// The texts the install operations answer with before the store is reached, one place each.
namespace druvanta::messages {

inline constexpr std::string_view kHomeNotResolved = "Could not resolve the home directory";
inline constexpr std::string_view kRuntimeNotInstalledForEngine = "Install the runtime before installing an engine";
// Shown once when a change of the install tree has to wait for another process's.
inline constexpr std::string_view kWaitingForAnotherInstall = "Waiting for another Druvanta install to finish\u2026";

inline std::string bad_installed_runtime_version(std::string_view text, std::string_view detail) {
    return "bad installed runtime version " + std::string(text) + ": " + std::string(detail);
}

}  // namespace druvanta::messages
