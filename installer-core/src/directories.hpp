#pragma once

#include <filesystem>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Creates a directory with any missing parents; an existing one is fine. Fails with the I/O error.
[[nodiscard]] inline Result<void> create_directory_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(InstallerError::io(ec));
    return {};
}

}  // namespace druvanta
