#include "druvanta/state_report.hpp"

#include <algorithm>

#include "druvanta/json_writer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/text.hpp"
#include "druvanta/utf8_path.hpp"
#include "file_system.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

// Names of the directories (following links) in dir that are valid Unicode, in byte order.
std::vector<std::string> list_version_directories(const fs::path& dir) {
    std::vector<std::string> names;
    auto listed = file_system::list_directory(dir);
    if (!listed) return names;
    for (std::string& name : *listed) {
        if (file_system::is_directory(dir / utf8_path(name)) && is_valid_utf8(name)) names.push_back(std::move(name));
    }
    // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
    std::sort(names.begin(), names.end());
    return names;
}

// An engine version is its directory: a marker naming a missing one (a swap cut short between
// its two renames) names no engine until the next operation puts the directory back.
std::optional<std::string> engine_version_on_disk(const fs::path& dir, std::optional<std::string> version) {
    if (version && !file_system::is_directory(version_dir(dir, *version))) return std::nullopt;
    return version;
}

}  // namespace

RuntimeState read_runtime_state(const fs::path& root, const Platform& platform) {
    RuntimeState state;
    const fs::path runtime = runtime_dir(root);
    state.runtime_version = active_version(runtime);
    state.runtime_previous = previous_version(runtime);
    state.runtime_binary_present = runtime_executable(root, platform).has_value();
    state.installed_runtime_versions = list_version_directories(runtime / "versions");
    for (std::string_view kind : ENGINE_KINDS) {
        const fs::path dir = engine_dir(root, kind);
        state.engines.push_back({std::string(kind), engine_version_on_disk(dir, active_version(dir)),
                                 engine_version_on_disk(dir, previous_version(dir))});
    }
    return state;
}

std::string to_json(const RuntimeState& state) {
    JsonWriter json;
    json.begin_object()
        .key("runtimeVersion").optional_string(state.runtime_version)
        .key("runtimePrevious").optional_string(state.runtime_previous)
        .key("runtimeBinaryPresent").boolean(state.runtime_binary_present)
        .key("installedRuntimeVersions").begin_array();
    for (const auto& version : state.installed_runtime_versions) json.string(version);
    json.end_array().key("engines").begin_array();
    for (const auto& engine : state.engines) {
        json.begin_object()
            .key("engine").string(engine.engine)
            .key("version").optional_string(engine.version)
            .key("previous").optional_string(engine.previous)
            .end_object();
    }
    json.end_array().end_object();
    return json.take();
}

}  // namespace druvanta
