#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app_settings.hpp"

namespace druvanta {

// The Exec value that starts the executable with the link as its one argument: the path, quoted
// and escaped by the Desktop Entry rules only when it holds a character they reserve (so
// blanks, quotes, "$", "`" and "\" stay part of the one argument; "%" is always doubled), then
// " %u". Fails for a path that is not UTF-8 or holds a NUL.
std::expected<std::string, std::string> desktop_exec_line(std::string_view executable_path);

// The whole "{identifier}.desktop" file that makes this executable the handler of
// "x-scheme-handler/{scheme}". Its StartupWMClass is the identifier, which the shell also uses
// as its program name, so the desktop shows the window under this entry.
std::expected<std::string, std::string> desktop_entry(const AppSettings& settings, std::string_view executable_path);

// "x-scheme-handler/druvanta" for the scheme "druvanta".
std::string scheme_mime_type(std::string_view scheme);

}  // namespace druvanta
