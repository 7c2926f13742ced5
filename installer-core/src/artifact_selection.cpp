/*
 * Picks the artifact for a target from a manifest, the first match in manifest order winning. The
 * pointers returned lead into the manifest passed in, so it must outlive them and keep its
 * artifact list unchanged.
 */
#include "druvanta/manifest.hpp"

namespace druvanta {

Result<const RuntimeArtifact*> select_runtime_artifact(const RuntimeManifest& manifest, std::string_view target) {
    for (const auto& artifact : manifest.artifacts) {
        if (artifact.target == target) return &artifact;
    }
    return std::unexpected(InstallerError::no_artifact(std::string(target)));
}

Result<const EngineArtifact*> select_engine_artifact(const EngineManifest& manifest, std::string_view target,
                                                      const Version& runtime_version) {
    bool seen_target = false;
    for (const auto& artifact : manifest.artifacts) {
        if (artifact.target != target) continue;
        const auto requirement = parse_requirement(artifact.runtime_compat);
        // A malformed requirement ends the search, even if a later artifact would match; entries
        // for other targets are skipped unparsed.
        if (!requirement) return std::unexpected(InstallerError::bad_manifest("bad runtimeCompat: " + requirement.error()));
        if (requirement->matches(runtime_version)) return &artifact;
        // Separates a target whose artifacts all refuse this runtime version from a target the
        // manifest lacks.
        seen_target = true;
    }
    if (seen_target) {
        return std::unexpected(InstallerError::no_compatible_engine(manifest.engine, runtime_version.to_string(),
                                                                    std::string(target)));
    }
    return std::unexpected(InstallerError::no_artifact(std::string(target)));
}

}  // namespace druvanta
