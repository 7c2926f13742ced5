#pragma once

namespace druvanta::cli {

// Ends the process on Ctrl+C: clears the progress line when one may be drawn, writes
// "Interrupted" on a line of its own and exits with status 130. An install under way is
// abandoned as after a crash (markers are only ever replaced whole; the next operation clears
// the leftovers). Call once, on the main thread, before other threads start. One implementation
// file per operating system.
void exit_on_interrupt(bool clear_progress_line);

}  // namespace druvanta::cli
