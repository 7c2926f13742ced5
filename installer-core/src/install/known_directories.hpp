#pragma once

#include <cstddef>
#include <filesystem>
#include <unordered_set>

namespace druvanta {

// The directories an unpack found or made below its destination. A directory found or made once
// stays one for the rest of the run (no later entry can replace it: a file or link at its name
// fails), so each is checked on disk only once. Memory stays small whatever the number of
// entries: when full, everything is forgotten and checked again.
class KnownDirectories {
public:
    bool contains(const std::filesystem::path& path) const { return m_paths.contains(path.native()); }
    void add(const std::filesystem::path& path) {
        if (m_paths.size() >= kLimit) m_paths.clear();
        m_paths.insert(path.native());
    }

private:
    static constexpr std::size_t kLimit = 4096;
    std::unordered_set<std::filesystem::path::string_type> m_paths;
};

}  // namespace druvanta
