#pragma once

#include <string>
#include <vector>

// The command line's side of its console or terminal: how arguments arrive, how the standard
// streams write and whether a progress bar can be redrawn. One implementation file per
// operating system: posix/console_posix.cpp, windows/console_win.cpp.
namespace druvanta::cli {

// Readies standard output and error for the cli's UTF-8 text and "\n" line ends: nothing on
// POSIX; on Windows binary mode (no "\r" added) and, on a console, the UTF-8 output code page
// whatever the console had (given back when the process exits). Call first thing in main.
void prepare_standard_streams();

// The arguments after the program's name, as UTF-8: argv on POSIX; on Windows the wide command
// line (GetCommandLineW), since argv holds the ANSI code page's approximation of each argument.
std::vector<std::string> program_arguments(int argc, char** argv);

// Whether the standard error stream is a terminal, where a redrawn progress bar makes sense.
bool stderr_is_terminal();

}  // namespace druvanta::cli
