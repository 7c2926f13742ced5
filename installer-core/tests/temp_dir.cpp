/*
 * Gives tests a scratch directory of their own and small helpers for files and environment
 * variables. The constructor claims a new random name under the system's temporary directory, and
 * the destructor restores owner access inside the tree before deleting it. File helpers work in
 * binary mode, so bytes pass unchanged on Windows too.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "druvanta/utf8_path.hpp"

namespace druvanta::testing {

TempDir::TempDir() {
    // create_directory answers false for a name already taken, so each directory is new.
    std::random_device random;
    // Only a name already taken leads to another try; other failures throw from create_directory
    // at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("druvanta-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make directories read-only; give the owner access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the symlink test a link's target outside the tree
        // would have its permissions changed.
        if (it->is_directory() && !it->is_symlink()) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void set_process_variable(const char* name, const char* value) {
#if defined(_WIN32)
    // _putenv_s changes the C library's copy and the system's; an empty value removes.
    ::_putenv_s(name, value ? value : "");
#else
    // The 1 lets setenv replace an existing value.
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
#endif
}

EnvLookup env_with_home(const std::filesystem::path& home) {
    // The home is captured as a string by value, so the lookup may outlive the path it was made
    // from.
    return [home = path_utf8(home)](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return home;
        return std::nullopt;
    };
}

}  // namespace druvanta::testing
