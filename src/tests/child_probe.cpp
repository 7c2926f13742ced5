// Stands in for the runtime in the tests: writes every DRUVANTA_ variable of its environment as
// given (a doubled name shows twice), then the descriptors it was started with, to the file
// beside itself named "{program}.report", and exits. Started directly, with no shell between
// that would tidy the environment up.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <string_view>

extern char** environ;

int main(int, char** argv) {
    std::string report;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with("DRUVANTA_")) report += std::string(*entry) + "\n";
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
    report += "fds";
    for (int fd : descriptors) report += " " + std::to_string(fd);
    report += "\n";
    std::FILE* out = std::fopen((std::string(argv[0]) + ".report").c_str(), "we");
    if (out == nullptr) return 1;
    std::fputs(report.c_str(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
