#pragma once

namespace druvanta::cli {

// Whether the standard error stream is a terminal, where a redrawn progress bar makes sense.
bool stderr_is_terminal();

}  // namespace druvanta::cli
