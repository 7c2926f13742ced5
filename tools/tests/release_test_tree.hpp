#pragma once

// A temporary directory for the release tool's tests, removed with everything in it, and small
// file helpers.

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace druvanta::release::testing {

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "druvanta-release-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below root with its bytes, in path order: what a refused command must leave as it was.
inline std::string snapshot(const std::filesystem::path& root) {
    std::string text;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        text += file.lexically_relative(root).string() + "\n";
        if (std::filesystem::is_regular_file(file)) text += file_text(file) + "\n";
    }
    return text;
}

}  // namespace druvanta::release::testing
