// Any bytes as an engine archive: extraction either succeeds or fails with an archive error,
// and never leaves anything outside the destination.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "druvanta/install.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const fs::path work = fs::temp_directory_path() / ("druvanta-fuzz-archive-" + std::to_string(::getpid()));
    fs::remove_all(work);
    const fs::path destination = work / "versions" / "1.0.0";
    fs::create_directories(work);
    const fs::path archive = work / "archive.zip";
    const int out = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(out, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(out);
    const auto result = druvanta::extract_archive(archive, destination);
    if (!result && !result.error().message().starts_with("archive error: ")) std::abort();
    // Only the archive and the version directory may exist in the work directory.
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path() != archive && entry.path() != work / "versions") std::abort();
    }
    for (const auto& entry : fs::directory_iterator(work / "versions")) {
        if (entry.path() != destination) std::abort();
    }
    return 0;
}
