// druvanta: the desktop application, one frameless window on the dashboard.
#include "desktop_shell.hpp"

int main(int argc, char** argv) { return druvanta::linux_shell::run_desktop_shell(argc, argv); }
