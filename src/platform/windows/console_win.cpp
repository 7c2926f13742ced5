// The console side on Windows: arguments from the wide command line, output in UTF-8 with "\n"
// line ends, and a progress bar only on a console that takes virtual-terminal sequences.
#include "console.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "druvanta/utf16.hpp"

namespace druvanta::cli {

namespace {

UINT g_former_output_code_page = 0;

void restore_output_code_page() {
    if (g_former_output_code_page != 0) ::SetConsoleOutputCP(g_former_output_code_page);
}

}  // namespace

void prepare_standard_streams() {
    // The text is UTF-8 with "\n" line ends, as on POSIX: nothing translated on the way out.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // A console shows the bytes in its output code page: UTF-8 for as long as this process runs.
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                         ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode);
    const UINT former = ::GetConsoleOutputCP();
    if (console && former != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        g_former_output_code_page = former;
        std::atexit(restore_output_code_page);
    }
}

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_from_utf16(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

// The progress line redraws itself with "\r" and "ESC [K". A console that cannot take
// virtual-terminal sequences (before Windows 10) gets plain lines, as a file or pipe does.
bool stderr_is_terminal() {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == nullptr || err == INVALID_HANDLE_VALUE || !::GetConsoleMode(err, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace druvanta::cli
