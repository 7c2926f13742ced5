#pragma once

// What the POSIX files of the file-system seam share: steps on an open file or on a name in an
// open directory, which never pass through a link on the way there.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "druvanta/installer_error.hpp"
#include "file_system.hpp"

namespace druvanta::file_system::posix {

// 0644 or 0755.
unsigned mode_bits(FileMode mode);

// Reads the open file whole when it is a regular file of at most limit bytes; closes it.
std::optional<std::string> read_small_regular(int fd, std::size_t limit);

// The names in the open directory, without "." and "..". Takes the descriptor.
[[nodiscard]] Result<std::vector<std::string>> names_in(int directory_fd);

// Deletes name in the directory open as directory_fd, with everything below it; links are
// removed as links and no directory is entered through one. A missing name is success.
[[nodiscard]] Result<void> remove_tree_at(int directory_fd, const char* name);

}  // namespace druvanta::file_system::posix
