/*
 * Asks isatty about standard error; a file or pipe gives false.
 */
#include "terminal.hpp"

#include <unistd.h>

namespace druvanta::cli {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace druvanta::cli
