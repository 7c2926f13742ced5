#pragma once

#include <expected>
#include <string>

#include "app_settings.hpp"

namespace druvanta {

// The setup hook: makes the running executable the current user's handler of the URL scheme,
// so that opening a "druvanta:" link starts it with the link as its one argument. Runs at every
// start and rewrites what a moved executable left behind. Blocking, main thread; the error
// text on failure. One implementation per platform: on the freedesktop desktop the entry
// "{identifier}.desktop" under $XDG_DATA_HOME/applications, made the default handler of
// "x-scheme-handler/{scheme}" through GIO; on Windows the four values under
// HKEY_CURRENT_USER\Software\Classes\{scheme}, where a failure stops at once and leaves the
// values already written.
std::expected<void, std::string> register_url_scheme(const AppSettings& settings);

}  // namespace druvanta
