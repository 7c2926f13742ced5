/*
 * Records a directory tree as a map of text, so that a test can compare it before and after an
 * operation with a plain equality check, and builds the small tree used for such comparisons.
 */
#include "tree_snapshot.hpp"

#include "druvanta/utf8_path.hpp"
#include "temp_dir.hpp"

namespace druvanta::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(fs::symlink_status(root))) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // symlink_status gives the link's own permissions, not its target's.
        const auto permissions = fs::symlink_status(entry.path()).permissions();
        // The bits are written in decimal: mode 0600 becomes "384 ".
        std::string what = std::to_string(static_cast<unsigned>(permissions) & 07777) + " ";
        if (entry.is_symlink()) what += "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) what += "directory";
        else what += "file " + read_file(entry.path());
        tree[path_utf8(entry.path().lexically_relative(root))] = what;
    }
    return tree;
}

void make_canary(const fs::path& root) {
    write_file(root / "id_key", "private key");
    write_file(root / "run.sh", "echo hello");
    write_file(root / "deep" / "config", "settings");
    write_file(root / "key", "replace me");
    // Modes are set explicitly so that they don't depend on the umask of the test run.
    fs::permissions(root / "id_key", fs::perms::owner_read | fs::perms::owner_write);
    const auto plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    for (const char* name : {"run.sh", "deep/config", "key"}) fs::permissions(root / name, plain);
}

}  // namespace druvanta::testing
