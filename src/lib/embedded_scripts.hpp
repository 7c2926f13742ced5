#pragma once

#include <string>

namespace druvanta {

enum class Script { PageBridge, LinkOpener };

// The text of a script that the shell injects into every page.
std::string embedded_script(Script script);

}  // namespace druvanta
