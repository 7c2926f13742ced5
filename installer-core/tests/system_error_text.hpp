#pragma once

// The page's text of an I/O error as this system words it, asked here independently of the
// store: POSIX tests name the errno, Windows tests the system error code (Wine's texts differ
// from Windows' own, so the text is the system's, never written out in the test).
#include <string>

#if defined(_WIN32)
#include "windows/system_message.hpp"
#else
#include <cstring>
#endif

namespace druvanta::testing {

// "TEXT (os error CODE)": the system's words for the code this system reports.
inline std::string os_error_text([[maybe_unused]] int posix_code, [[maybe_unused]] unsigned long windows_code) {
#if defined(_WIN32)
    return system_message(windows_code) + " (os error " + std::to_string(windows_code) + ")";
#else
    return std::string(std::strerror(posix_code)) + " (os error " + std::to_string(posix_code) + ")";
#endif
}

inline std::string io_error_text(int posix_code, unsigned long windows_code) {
    return "io error: " + os_error_text(posix_code, windows_code);
}

}  // namespace druvanta::testing
