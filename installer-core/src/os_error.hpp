#pragma once

#include <string>

// The operating system's own text for one of its error codes, one implementation per system:
// strerror for an errno value (os_error_posix.cpp); FormatMessageW for a Windows error code,
// in US English where the system has that text, with the trailing line break and blanks
// removed (os_error_win.cpp). Never fails: an unknown code still gets a text. Any thread.
namespace druvanta::os_error {

std::string description(int code);

}  // namespace druvanta::os_error
