#pragma once

#include <expected>
#include <string>

#include "app_settings.hpp"

namespace druvanta {

// Makes the executable at executable_path the handler of the scheme for this user. When a
// system-wide entry "{identifier}.desktop" (the package's) already starts that executable, no
// entry is written and that one becomes the default handler; otherwise the user entry
// "{identifier}-user.desktop" is written (or rewritten when it names another executable) and
// made the default. A user entry written by an earlier version under the package's name, which
// would hide the package's entry, is removed. Blocking file and GIO work; main thread.
std::expected<void, std::string> register_url_scheme_for(const AppSettings& settings, const std::string& executable_path);

}  // namespace druvanta
