#include "runtime_test_support.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "temp_dir.hpp"

namespace druvanta::testing {

namespace fs = std::filesystem;

namespace {

struct ProcessStat {
    long pid;
    char state;
    long ppid;
    long pgrp;
};

std::vector<ProcessStat> all_processes() {
    std::vector<ProcessStat> processes;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // ended meanwhile
        // pid (comm) state ppid pgrp ...: comm may hold blanks and parentheses.
        const auto after_name = line.rfind(')');
        if (after_name == std::string::npos) continue;
        ProcessStat process{std::stol(name), 0, 0, 0};
        if (std::sscanf(line.c_str() + after_name + 1, " %c %ld %ld", &process.state, &process.ppid, &process.pgrp) == 3) {
            processes.push_back(process);
        }
    }
    return processes;
}

}  // namespace

std::vector<long> children_of(long parent) {
    std::vector<long> children;
    for (const ProcessStat& process : all_processes()) {
        if (process.ppid == parent) children.push_back(process.pid);
    }
    return children;
}

std::vector<long> live_members_of_group(long group) {
    std::vector<long> members;
    for (const ProcessStat& process : all_processes()) {
        if (process.pgrp == group && process.state != 'Z') members.push_back(process.pid);
    }
    return members;
}

std::vector<long> wait_for_empty_group(long group) {
    // A bound for a loaded machine, not a measure of speed: the group normally ends at once.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<long> left = live_members_of_group(group);
    while (!left.empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = live_members_of_group(group);
    }
    return left;
}

std::string runtime_with_grandchild(const fs::path& ready) {
    return shell_script("sleep 600 &\necho ready > '" + ready.string() + "'\nwait");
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
