// Stands in for the runtime in the tests: prints every DRUVANTA_ variable of its environment as
// given (a doubled name shows twice), then the descriptors it was started with, and exits.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <string_view>

extern char** environ;

int main() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with("DRUVANTA_")) std::printf("%s\n", *entry);
    }
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return 1;
    std::set<int> descriptors;
    while (const dirent* item = ::readdir(listing)) {
        if (item->d_name[0] == '.') continue;
        const int fd = std::atoi(item->d_name);
        if (fd != ::dirfd(listing)) descriptors.insert(fd);
    }
    ::closedir(listing);
    std::string line = "fds";
    for (int fd : descriptors) line += " " + std::to_string(fd);
    std::printf("%s\n", line.c_str());
    return 0;
}
