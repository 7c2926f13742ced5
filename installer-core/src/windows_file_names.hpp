#pragma once

#include <string_view>

namespace druvanta {

// Whether Windows takes name for a device rather than a file: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM and LPT followed by a digit 0-9 or a superscript 1, 2 or 3, in any letter case
// and with any extension ("nul.txt", "lpt1.txt.log"), also where spaces or dots come before the
// extension ("CON .txt"), which Windows strips.
bool is_windows_device_name(std::string_view name);

// Whether Windows keeps name as one file name exactly as written: not empty, not a device name,
// not ending in a dot or a space (both stripped, so that "x." would become "x"), and free of
// ":" (an alternate data stream), of <>"/\|?* and of control characters (U+0000 to U+001F).
// Pure: the same answer on every platform.
bool windows_keeps_file_name(std::string_view name);

}  // namespace druvanta
