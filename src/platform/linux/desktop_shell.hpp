#pragma once

namespace druvanta::linux_shell {

// Builds and runs the desktop shell: GTK window, page bridge, commands, URL scheme. Returns
// only for a failure at start-up (after printing its text); otherwise the process ends when the
// window closes or on SIGINT, SIGTERM or SIGHUP, after the exit hooks ran.
int run_desktop_shell(int argc, char** argv);

}  // namespace druvanta::linux_shell
