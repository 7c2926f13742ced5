#pragma once

#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"

// The variables the runtime gets on top of the shell's environment.
namespace druvanta {

inline constexpr std::string_view kModelsDirVariable = "DRUVANTA_RUNTIME_MODELS_DIR";
inline constexpr std::string_view kEngineVariable = "DRUVANTA_RUNTIME_ENGINE";
inline constexpr std::string_view kEngineWorkerVariable = "DRUVANTA_ENGINE_WORKER_BIN";

// None when the install root does not resolve. Otherwise the models directory (root/models,
// only named, never created or checked), then, when the active "cuda" engine worker executable
// exists, the engine "cuda" and the worker's path. Reads the install tree; any thread.
std::vector<EnvVariable> runtime_environment(const EnvLookup& env, const Platform& platform);

}  // namespace druvanta
