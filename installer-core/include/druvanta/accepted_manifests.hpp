#pragma once

// The newest signed manifest accepted for each component, kept so that a release server that
// later serves an older signed manifest (a rollback to a build with a known fault) is refused.
// One small file per component in {root}/accepted/ ("runtime", "engine-cuda"), outside the
// component directories so that removing a component keeps it; written like the markers (a
// temporary file renamed over it), so a crash leaves the old or the new record, never a torn one.

#include <filesystem>
#include <optional>
#include <string_view>

#include "druvanta/installer_error.hpp"
#include "druvanta/release_signature.hpp"

namespace druvanta {

// The record for component ("runtime" or "engine/cuda"); none when there is none or it cannot
// be read as one. Never fails; reads the disk every call.
std::optional<AcceptedManifest> read_accepted_manifest(const std::filesystem::path& root, std::string_view component);

// Replaces the record for component. Blocking I/O; fails with the I/O error.
[[nodiscard]] Result<void> record_accepted_manifest(const std::filesystem::path& root, std::string_view component,
                                                    const AcceptedManifest& accepted);

}  // namespace druvanta
