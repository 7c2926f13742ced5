#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "druvanta/platform.hpp"

namespace devserver {

struct ReleaseInputs {
    std::filesystem::path runtime_binary;  // the demo runtime executable
    std::filesystem::path worker_binary;   // the demo engine worker executable
    std::string base_url;                  // where the server is reached, for artifact URLs
    // The system the builds are for: its target names and executable suffix.
    druvanta::Platform platform = druvanta::Platform::host();
};

// Writes a complete release directory: runtime builds 0.3.0 and 0.4.0, cuda engine builds
// 1.0.0 and 1.1.0 (each with one archive for runtimes ^0.3 and one for ^0.4), their manifests
// with true SHA-256 digests, and "latest" pointing at runtime 0.3.0 and engine 1.0.0.
void build_release_directory(const std::filesystem::path& dir, const ReleaseInputs& inputs);

// Makes the manifest of an existing version the latest of its component ("runtime" or
// "cuda"). Returns false when that version was never built.
bool publish_latest(const std::filesystem::path& dir, const std::string& component, const std::string& version);

}  // namespace devserver
