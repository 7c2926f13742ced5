#pragma once

#include <string>
#include <string_view>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Compares a computed digest (lower-case hex) with the manifest's text: the expected text is
// trimmed of Unicode white space and letters are compared without case. A difference is
// "checksum mismatch: expected {trimmed text}, got {actual}".
[[nodiscard]] Result<void> check_digest(std::string actual, std::string_view expected);

}  // namespace druvanta
