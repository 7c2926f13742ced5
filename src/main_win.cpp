// druvanta.exe: the desktop application on Windows, one frameless window on the dashboard. A
// program of the graphical subsystem: no console window opens with it.
#include <windows.h>

#include "desktop_shell.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const auto platform = druvanta::make_window_platform();
    // The platform reads the wide command line itself (CommandLineToArgvW): no narrow argv here.
    return druvanta::run_desktop_shell(0, nullptr, *platform);
}
