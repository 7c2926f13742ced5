#pragma once

#include <expected>
#include <string>

#include "app_settings.hpp"

namespace druvanta::linux_shell {

// Makes this executable the desktop's handler of the URL scheme: writes "{identifier}.desktop"
// under $XDG_DATA_HOME/applications (default ~/.local/share/applications) when its content
// differs (so a moved executable rewrites it) and sets it as the default handler of
// "x-scheme-handler/{scheme}" through GIO. Blocking, main thread; the error text on failure.
std::expected<void, std::string> register_url_scheme(const AppSettings& settings);

}  // namespace druvanta::linux_shell
