#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace druvanta {

// The first command-line argument that is a link of the scheme ("druvanta:..."), scheme
// compared without regard to case; none when the process was started without one.
std::optional<std::string> deep_link_from_arguments(std::span<const std::string> arguments, std::string_view scheme);

}  // namespace druvanta
