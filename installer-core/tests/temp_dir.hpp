#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "druvanta/layout.hpp"

namespace druvanta::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
private:
    std::filesystem::path m_path;
};

// Writes bytes to a file, creating its parent directories.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Sets a variable of this process's environment, or removes it when value is null; what getenv
// and the system's own environment (the one children inherit) both see.
void set_process_variable(const char* name, const char* value);

// An environment with only HOME set to the given directory.
EnvLookup env_with_home(const std::filesystem::path& home);

// A test fixture with a temporary home directory and its install root.
class HomeFixture : public ::testing::Test {
protected:
    TempDir home;
    std::filesystem::path root = home.path() / ".druvanta-runtime";
    EnvLookup env = env_with_home(home.path());
};

}  // namespace druvanta::testing
