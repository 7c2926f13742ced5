#pragma once

// Where things live in a release tree, as the client fetches them and the development server
// serves them:
//
//   releases/runtime/{version}/manifest.json         a version's manifest (never changes)
//   releases/engines/cuda/{version}/manifest.json
//   releases/desktop/{version}/manifest.json         the desktop app's own setups (runtime's form)
//   releases/{runtime,engines/cuda,desktop}/latest/manifest.json (+ .minisig beside it, for people)
//   releases/signatures/{sha256 of a manifest}.minisig
//   artifacts/{runtime,engines/cuda,desktop}/{version}/{file} the builds a version's manifest names
//
// Reads the disk where said; no state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace druvanta::release {

namespace fs = std::filesystem;

enum class Component { Runtime, Cuda, Desktop };

// Every component, in the order the commands that go through all of them take them.
inline constexpr std::array kComponents = {Component::Runtime, Component::Cuda, Component::Desktop};

// Which record a component's manifest is: the runtime's (the runtime, the desktop app's setups)
// or the engine's (with its kind and each artifact's runtimeCompat).
enum class ManifestForm { Runtime, Engine };

// "runtime", "engine/cuda" or "desktop", the names the trusted comment uses; none for anything else.
std::optional<Component> parse_component(std::string_view name);
std::string_view component_name(Component component);
// The names parse_component takes, for a refusal: "runtime, engine/cuda or desktop".
std::string component_choices();

// The path of the component below releases/ and artifacts/: "runtime", "engines/cuda" or "desktop".
std::string_view component_path(Component component);
ManifestForm manifest_form(Component component);
// The artifact targets the component's clients ask for, on every platform that has it.
std::vector<std::string_view> component_targets(Component component);

fs::path component_dir(const fs::path& tree, Component component);
fs::path version_manifest_path(const fs::path& tree, Component component, std::string_view version);
fs::path latest_manifest_path(const fs::path& tree, Component component);
fs::path signatures_dir(const fs::path& tree);
fs::path artifact_dir(const fs::path& tree, Component component, std::string_view version);

// {base}/artifacts/{component path}/{version}/{file name}, the version and the file name
// percent-encoded (all but letters, digits and -._~).
std::string artifact_url(std::string_view base, Component component, std::string_view version,
                         std::string_view file_name);

// The versions with a manifest in the tree, in directory order (reads the disk).
std::vector<std::string> tree_versions(const fs::path& tree, Component component);

// Whether a signature exists for these manifest bytes: the mark of a published manifest.
bool is_published(const fs::path& tree, std::string_view manifest);

// The versions of the component whose manifest was published (reads every version manifest).
std::vector<std::string> published_versions(const fs::path& tree, Component component);

// The highest seq any signature in the tree (under signatures/ or beside latest/manifest.json)
// names for the component (as its trusted comment says; not checked against a key: a lower
// bound for the next one), or 0.
std::uint64_t highest_seq(const fs::path& tree, Component component);

}  // namespace druvanta::release
