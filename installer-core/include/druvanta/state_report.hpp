#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "druvanta/platform.hpp"

namespace druvanta {

struct EngineState {
    std::string engine;
    std::optional<std::string> version;
    std::optional<std::string> previous;
};

// What is installed under one install root, read afresh from disk.
struct RuntimeState {
    std::optional<std::string> runtime_version;
    std::optional<std::string> runtime_previous;
    bool runtime_binary_present = false;
    std::vector<std::string> installed_runtime_versions;  // sorted by UTF-8 bytes
    std::vector<EngineState> engines;                     // one per ENGINE_KINDS entry, in order
};

// Builds the report. Never fails: anything unreadable lowers to none, false or a shorter list.
RuntimeState read_runtime_state(const std::filesystem::path& root, const Platform& platform = Platform::host());

// The report as compact JSON with the keys in their fixed order.
std::string to_json(const RuntimeState& state);

}  // namespace druvanta
