#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace druvanta::testing {

// Every path below root (relative to it) with its permission bits and kind: a file's content,
// a link's target, or "directory". Links are listed, never followed. Empty when root is missing.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

// A small tree beside an install or unpack destination that nothing may ever change: a private
// key (0600), a script (0644), a directory with a file, and a file a link could replace.
void make_canary(const std::filesystem::path& root);

}  // namespace druvanta::testing
