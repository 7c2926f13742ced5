#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/platform.hpp"

namespace druvanta {

// The components of an archive entry's name below the destination, or none when the name is
// unsafe: a NUL or another control byte but tab, line feed and carriage return (the ZIP reader
// never gives a name holding one), a root, drive or share prefix, or a ".." that climbs above
// the start. Both "/" and "\" separate; "." is dropped and ".." removes the component before it.
// Where the platform's file names are Windows', a component Windows would not keep as written
// (a device name, a trailing dot or space, a ":", one of <>"|?* or a control character) is
// unsafe too: it would write a device, an alternate data stream or another entry's file. Pure.
std::optional<std::vector<std::string>> entry_components(std::string_view name,
                                                         const Platform& platform = Platform::host());

// Where an entry of that name lies below root, or none when the name is unsafe or names root itself.
std::optional<std::filesystem::path> entry_destination(const std::filesystem::path& root, std::string_view name,
                                                       const Platform& platform = Platform::host());

// Whether an entry's name names a directory: it ends with a separator.
bool is_directory_name(std::string_view name);

// The longest link target an archive may hold: a longer one is refused, never read whole.
inline constexpr std::size_t kLinkTargetLimit = 64 * 1024;

// Whether a link target, taken from the link's own directory, is absolute or climbs above it.
bool link_target_escapes(std::string_view target);

}  // namespace druvanta
