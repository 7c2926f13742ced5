// druvanta: the desktop application, one frameless window on the dashboard.
#include "desktop_shell.hpp"

int main(int argc, char** argv) {
    const auto platform = druvanta::make_window_platform();
    return druvanta::run_desktop_shell(argc, argv, *platform);
}
