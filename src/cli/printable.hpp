#pragma once

#include <string>
#include <string_view>

namespace druvanta::cli {

// Text that came from outside (a server's reason phrase, a version, an error) made safe for a
// terminal: control characters (C0, DEL, C1) become \u{XX} and bytes that are not UTF-8
// become \x{XX}, so no escape sequence reaches the terminal. Other text is unchanged.
std::string printable(std::string_view text);

}  // namespace druvanta::cli
