#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"
#include "druvanta/semver.hpp"

namespace druvanta {

struct RuntimeArtifact {
    std::string target;
    std::string url;
    std::string sha256;
};

struct RuntimeManifest {
    std::string latest;
    std::string minimum_supported;
    std::string release_date;
    std::vector<RuntimeArtifact> artifacts;
};

struct EngineArtifact {
    std::string target;
    std::string url;
    std::string sha256;
    std::string runtime_compat;
};

struct EngineManifest {
    std::string engine;
    std::string latest;
    std::string minimum_supported;
    std::string release_date;
    std::vector<EngineArtifact> artifacts;
};

// Decodes one JSON value of the manifest's form: each record as an object (keys exact,
// unknown keys skipped, none missing, none twice, none null) or as an array of its field values
// in declaration order. Any fault is BadManifest with the description followed by
// " at line {line} column {column}". Text that is not valid UTF-8, anywhere, is such a fault.
// A runtime manifest whose `latest` is not a semantic version is BadManifest too. Pure; safe on
// any input.
[[nodiscard]] Result<RuntimeManifest> decode_runtime_manifest(std::string_view text);
[[nodiscard]] Result<EngineManifest> decode_engine_manifest(std::string_view text);

// The first artifact whose target equals target byte for byte, or NoArtifact.
[[nodiscard]] Result<const RuntimeArtifact*> select_runtime_artifact(const RuntimeManifest& manifest,
                                                                      std::string_view target);

// The first artifact for target whose runtimeCompat accepts runtime_version. Stops at the first
// requirement for the target that does not parse (BadManifest "bad runtimeCompat: {reason}").
// NoCompatibleEngine when artifacts for the target exist but none fits, NoArtifact otherwise.
[[nodiscard]] Result<const EngineArtifact*> select_engine_artifact(const EngineManifest& manifest,
                                                                    std::string_view target,
                                                                    const Version& runtime_version);

}  // namespace druvanta
