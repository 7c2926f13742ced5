#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Reads a marker file and returns the version it names, trimmed of white space. A missing,
// unreadable, non-UTF-8 or blank file names no version, and so does one that is not a regular
// file (a link, a FIFO: never waited on) or whose text fails check_version_name. Never fails;
// reads the disk every call.
std::optional<std::string> read_marker(const std::filesystem::path& component_dir, std::string_view marker_name);
std::optional<std::string> active_version(const std::filesystem::path& component_dir);
std::optional<std::string> previous_version(const std::filesystem::path& component_dir);

// Replaces the marker file {component_dir}/{marker_name} with exactly the version text
// (UTF-8, no line break). The text goes to a temporary file in the same directory that is
// then renamed over the marker, so a crash leaves either the old or the new marker, never a
// torn one. Blocking I/O.
[[nodiscard]] Result<void> write_marker(const std::filesystem::path& component_dir,
                                        std::string_view marker_name, std::string_view version);

// Makes version the active one of the component. The former active version, when there is
// one and it differs, is first written to "previous"; otherwise "previous" stays as it was.
// Deletes nothing. Fails with the I/O error; on a failed write of "previous", "active" is
// unchanged.
[[nodiscard]] Result<void> activate_version(const std::filesystem::path& component_dir,
                                            std::string_view version);

}  // namespace druvanta
