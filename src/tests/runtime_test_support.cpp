/*
 * Gives the tests a view of real processes through Linux's /proc and puts runnable runtimes in
 * place. The process queries mostly filter a fresh snapshot from all_processes, and the waiting
 * helpers repeat such a query through poll_until until it is satisfied or time runs out. Nothing
 * is cached between calls, so each answer describes the moment of its own scan, and a process may
 * have ended by the time the caller uses its id. Scripts built by shell_script can serve as the
 * content that install_runtime writes and activates.
 */
#include "runtime_test_support.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "temp_dir.hpp"

namespace druvanta::testing {

namespace fs = std::filesystem;

namespace {

// One process as its /proc stat line tells it; state is the kernel's letter, of which 'Z' (zombie)
// and 'T' (stopped) matter here.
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
        // /proc also holds entries such as "meminfo"; only names made wholly of digits are
        // processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // ended meanwhile
        // pid (comm) state ppid pgrp ...: comm may hold blanks and parentheses.
        const auto after_name = line.rfind(')');
        // Searching from the right finds the parenthesis that closes the name: in "12 (a) b) S 1
        // 12" the fields read are S, 1 and 12.
        if (after_name == std::string::npos) continue;
        ProcessStat process{std::stol(name), 0, 0, 0};
        // All three conversions must succeed, so a line cut short is left out instead of being
        // listed with zeros.
        if (std::sscanf(line.c_str() + after_name + 1, " %c %ld %ld", &process.state, &process.ppid, &process.pgrp) == 3) {
            processes.push_back(process);
        }
    }
    return processes;
}

// Polls until done answers true or a bound for a loaded machine has passed (not a measure of
// speed: what the tests wait for normally happens at once); answers done's last answer.
bool poll_until(const std::function<bool()>& done) {
    // The steady clock keeps the bound right when the system time is changed during the wait.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is asked before any sleep, so one that already holds costs no delay.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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
        // A zombie stays in its group until its parent collects it, so counting it would make an
        // ended group look alive.
        if (process.pgrp == group && process.state != 'Z') members.push_back(process.pid);
    }
    return members;
}

std::vector<long> wait_for_empty_group(long group) {
    std::vector<long> left;
    // The poll's own answer can be dropped: left holds the last snapshot, empty on success and the
    // survivors after a timeout.
    poll_until([&] {
        left = live_members_of_group(group);
        return left.empty();
    });
    return left;
}

bool wait_for_stopped_group(long group) {
    return poll_until([group] {
        const auto processes = all_processes();
        // A group without live processes passes too, since none_of is true when nothing matches.
        return std::none_of(processes.begin(), processes.end(), [group](const ProcessStat& process) {
            return process.pgrp == group && process.state != 'Z' && process.state != 'T';
        });
    });
}

// Works from the group id, which is also the leader's pid. With shell 100, leader 200 and a zombie
// 201 in group 200 whose parent is 150, the answer is 150 if 150 runs the same executable as 100.
long wait_for_watchdog(long group) {
    const auto executable = [](long pid) {
        // The error code keeps a process that ends between the scan and this read from throwing;
        // its path is then empty.
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    };
    long watchdog = 0;
    poll_until([&] {
        const auto processes = all_processes();
        const auto leader = std::find_if(processes.begin(), processes.end(),
                                         [group](const ProcessStat& process) { return process.pid == group; });
        if (leader == processes.end()) return false;
        const long shell = leader->ppid;
        const std::string shell_executable = executable(shell);
        for (const ProcessStat& process : processes) {
            // A zombie whose parent is the shell is passed over, which covers the leader itself
            // once it has ended.
            if (process.pgrp != group || process.state != 'Z' || process.ppid == shell) continue;
            if (executable(process.ppid) == shell_executable) watchdog = process.ppid;
        }
        return watchdog != 0;
    });
    return watchdog;
}

bool wait_for_end_of(long pid) {
    return poll_until([pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // No readable stat line means the process is gone and already collected.
        if (!std::getline(stat, line)) return true;
        const auto after_name = line.rfind(')');
        // The state stands right after the name, as in "(sleep) Z 1", so " Z " counts only at that
        // very place.
        return after_name != std::string::npos && line.find(" Z ", after_name) == after_name + 1;
    });
}

std::string runtime_with_grandchild(const fs::path& ready) {
    // Opening a FIFO for writing blocks until a reader opens it, so the echo also waits for the
    // test. The final wait keeps the script alive as long as the sleep. The path stands in single
    // quotes and so must not contain one.
    return shell_script("sleep 600 &\necho ready > '" + ready.string() + "'\nwait");
}

std::vector<long> children_of_this_process() { return children_of(::getpid()); }

void wait_until_ended(long child) {
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so its owner can still collect the exit status. A signal
    // only restarts the wait; any other error, such as a pid that is not a child of this process,
    // throws.
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) throw std::runtime_error("waitid failed for " + std::to_string(child));
    }
}

std::string shell_script(std::string_view body) { return "#!/bin/sh\n" + std::string(body) + "\n"; }

void install_runtime(const fs::path& root, std::string_view version, std::string_view content, fs::perms mode) {
    const fs::path component = runtime_dir(root);
    const fs::path executable = version_dir(component, version) / runtime_executable_name(Platform::host());
    // The file and its mode are in place before the version is activated, so the active version
    // never lacks its executable.
    write_file(executable, content);
    fs::permissions(executable, mode);
    if (!activate_version(component, version)) throw std::runtime_error("cannot activate " + std::string(version));
}

std::string executable_of(long pid) {
    // Throws when the link cannot be read, for example because the process is gone, unlike the
    // lookup in wait_for_watchdog.
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string();
}

}  // namespace druvanta::testing
