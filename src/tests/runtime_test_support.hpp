#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Helpers for the tests that start real runtime processes.
namespace druvanta::testing {

// The ids of the processes (zombies included) whose parent is the given process.
std::vector<long> children_of(long parent);
std::vector<long> children_of_this_process();

// The ids of the live processes (zombies left out) in the given process group.
std::vector<long> live_members_of_group(long group);

// Waits, up to a generous bound, until no live process is left in the group; answers those left.
std::vector<long> wait_for_empty_group(long group);

// Waits, up to a generous bound, until every live process of the group is stopped; answers
// whether they all are.
bool wait_for_stopped_group(long group);

// The watchdog of the group a ChildProcess started: a copy of the shell (the leader's parent)
// other than the shell, found as the parent of the zombie it keeps in the group. Waits, up to a
// generous bound, for that zombie to appear; answers 0 when it does not.
long wait_for_watchdog(long group);

// Waits, up to a generous bound, until the process has ended (gone, or a zombie); answers
// whether it has.
bool wait_for_end_of(long pid);

// A runtime script that starts a grandchild (a background sleep) in its process group, then
// writes "ready" to the FIFO ready once that is done and stays.
std::string runtime_with_grandchild(const std::filesystem::path& ready);

// Blocks until the child has ended, leaving it uncollected (still a zombie).
void wait_until_ended(long child);

// A shell script with the given body.
std::string shell_script(std::string_view body);

// Writes the executable as version's runtime under root and makes that version active.
// mode 0755 unless given.
void install_runtime(const std::filesystem::path& root, std::string_view version, std::string_view content,
                     std::filesystem::perms mode = std::filesystem::perms(0755));

// The target of /proc/{pid}/exe: the file the process runs, " (deleted)" added when gone.
std::string executable_of(long pid);

}  // namespace druvanta::testing
