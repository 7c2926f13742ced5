#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace druvanta {

// The event that tells the page a later start handed over a link; its payload is the link as a
// JSON string.
inline constexpr std::string_view kDeepLinkOpenedEvent = "deep-link://opened";

// Longer links are refused: browsers and the shell pass far shorter ones, and a link is held
// for the whole run and sent to the page.
inline constexpr std::size_t kMaxDeepLinkBytes = 8192;

// Whether text is a link of the scheme the page may be given: the scheme (compared without
// regard to case), ':', then anything but control characters, all of it valid UTF-8 and at most
// kMaxDeepLinkBytes long.
bool is_deep_link(std::string_view text, std::string_view scheme);

// The first command-line argument that is a link of the scheme (is_deep_link); none when the
// process was started without one.
std::optional<std::string> deep_link_from_arguments(std::span<const std::string> arguments, std::string_view scheme);

}  // namespace druvanta
