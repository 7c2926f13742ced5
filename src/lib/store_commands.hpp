#pragma once

#include "answer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/store_steps.hpp"

// The commands that answer at once from the install tree on disk. Each resolves the install
// root itself. Blocking file-system work on the calling thread.
namespace druvanta::store_commands {

Answer runtime_state(const EnvLookup& env, const Platform& platform);
// Never fails: every reason for not finding the active runtime executable answers false.
Answer runtime_installed(const EnvLookup& env, const Platform& platform);
Answer rollback(const EnvLookup& env, Component component);
Answer remove(const EnvLookup& env, Component component);

}  // namespace druvanta::store_commands
