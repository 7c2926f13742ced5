/*
 * Derives the runtime's extra variables from the install root and the engine worker found under
 * it.
 */
#include "runtime_environment.hpp"

#include "druvanta/utf8_path.hpp"

namespace druvanta {

std::vector<EnvVariable> runtime_environment(const EnvLookup& env, const Platform& platform) {
    std::vector<EnvVariable> variables;
    const auto root = install_root(env);
    if (!root) return variables;
    variables.push_back({std::string(kModelsDirVariable), path_utf8(*root / "models")});
    // Both variables are set together or not at all, so "cuda" is never named without a worker
    // path.
    if (const auto worker = engine_worker_executable(*root, "cuda", platform)) {
        variables.push_back({std::string(kEngineVariable), "cuda"});
        variables.push_back({std::string(kEngineWorkerVariable), path_utf8(*worker)});
    }
    return variables;
}

}  // namespace druvanta
