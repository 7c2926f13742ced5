#pragma once

#include <expected>
#include <string>
#include <string_view>

// The path of the running executable on Windows, in the form a person or a registry command
// uses. Any thread.
namespace druvanta::windows {

// The path without the extended-length prefix: "\\?\C:\x" becomes "C:\x", and the UNC form
// "\\?\UNC\server\share\x" becomes "\\server\share\x". Other paths come back unchanged.
std::wstring without_extended_length_prefix(std::wstring_view path);

// GetModuleFileNameW of this process, prefix removed; the system's error text when it fails.
std::expected<std::wstring, std::string> running_executable_path();

}  // namespace druvanta::windows
