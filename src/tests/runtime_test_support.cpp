#include "runtime_test_support.hpp"

#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "temp_dir.hpp"

namespace druvanta::testing {

namespace fs = std::filesystem;

std::vector<long> children_of(long parent) {
    std::vector<long> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // ended meanwhile
        // pid (comm) state ppid ...: comm may hold blanks and parentheses.
        const auto after_name = line.rfind(')');
        if (after_name == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + after_name + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent) {
            children.push_back(std::stol(name));
        }
    }
    return children;
}

std::vector<long> children_of_this_process() { return children_of(::getpid()); }

void wait_until_ended(long child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) throw std::runtime_error("waitid failed for " + std::to_string(child));
    }
}

std::string shell_script(std::string_view body) { return "#!/bin/sh\n" + std::string(body) + "\n"; }

void install_runtime(const fs::path& root, std::string_view version, std::string_view content, fs::perms mode) {
    const fs::path component = runtime_dir(root);
    const fs::path executable = version_dir(component, version) / runtime_executable_name(Platform::host());
    write_file(executable, content);
    fs::permissions(executable, mode);
    if (!activate_version(component, version)) throw std::runtime_error("cannot activate " + std::string(version));
}

std::string executable_of(long pid) {
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string();
}

}  // namespace druvanta::testing
