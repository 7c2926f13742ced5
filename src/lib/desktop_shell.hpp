#pragma once

#include "window_platform.hpp"

namespace druvanta {

// Builds and runs the desktop shell on the platform: settings, permission rule, application,
// deep link, the user's one instance, the window with its page bridge and commands, the URL
// scheme. Returns 0 when a window of this user already runs and took this start's link (no window
// opens), or 1 for a failure at start-up (after printing its text); otherwise the process ends
// when the loop ends, after the exit hooks ran.
int run_desktop_shell(int argc, char** argv, WindowPlatform& platform);

}  // namespace druvanta
