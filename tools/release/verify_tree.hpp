#pragma once

// verify TREE: each published latest manifest of a release tree on disk, checked as the client
// will, and the tree behind it (version manifest, artifact digests, runtimeCompat).

#include <chrono>
#include <span>
#include <vector>

#include "verify_report.hpp"

namespace druvanta::release {

// One verdict per component with a latest manifest in the tree; none when nothing is published.
std::vector<ComponentVerdict> verify_tree(const fs::path& tree, std::span<const ReleaseKey> keys, bool allow_http,
                                          std::chrono::sys_seconds now);

}  // namespace druvanta::release
