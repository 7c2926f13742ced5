// Any bytes as an engine archive: extraction either succeeds or fails with an archive error,
// and never leaves or changes anything outside the destination (a canary tree beside it stays
// byte for byte and mode for mode). Unpacking the same bytes as they arrive
// ends exactly the same: the same files, modes and links, or the same error.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "druvanta/install.hpp"
#include "install/streaming_unpack.hpp"

namespace fs = std::filesystem;

namespace {

std::string content_of(const fs::path& path) {
    std::string bytes;
    const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (in < 0) return "?";
    char buffer[4096];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(in);
    return bytes;
}

// Every path below root with its mode and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat status;
        ::lstat(it->path().c_str(), &status);
        std::string what = std::to_string(status.st_mode);
        if (S_ISLNK(status.st_mode)) what += " " + fs::read_symlink(it->path()).string();
        else if (S_ISREG(status.st_mode)) what += " " + content_of(it->path());
        tree[it->path().lexically_relative(root).string()] = what;
    }
    return tree;
}

// Beside the destinations, a tree nothing may change: a private key, a script, a directory.
void make_canary(const fs::path& canary) {
    fs::create_directories(canary / "deep");
    for (const auto& [name, mode] : {std::pair{"id_key", 0600}, {"run.sh", 0644}, {"deep/config", 0644}, {"key", 0644}}) {
        const int out = ::open((canary / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        if (out < 0 || ::write(out, name, std::strlen(name)) < 0) std::abort();
        ::close(out);
    }
}

// Only the archive, the canary and the version directories may exist in the work directory,
// and the canary is as it was made, byte for byte and mode for mode.
void check_nothing_outside(const fs::path& work, const fs::path& archive,
                           const std::map<std::string, std::string>& canary) {
    if (snapshot(work / "canary") != canary) std::abort();
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path() != archive && entry.path() != work / "versions" && entry.path() != work / "canary") std::abort();
    }
    for (const auto& entry : fs::directory_iterator(work / "versions")) {
        if (entry.path().filename() != "1.0.0" && entry.path().filename() != "streamed") std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const fs::path work = fs::temp_directory_path() / ("druvanta-fuzz-archive-" + std::to_string(::getpid()));
    fs::remove_all(work);
    const fs::path destination = work / "versions" / "1.0.0";
    const fs::path streamed = work / "versions" / "streamed";
    fs::create_directories(work);
    make_canary(work / "canary");
    const auto canary = snapshot(work / "canary");
    const fs::path archive = work / "archive.zip";
    const int out = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(out, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(out);
    const auto result = druvanta::extract_archive(archive, destination);
    if (!result && !result.error().message().starts_with("archive error: ")) std::abort();
    check_nothing_outside(work, archive, canary);

    // The bytes arrive in two pieces, split where the input says.
    auto unpack = druvanta::StreamingUnpack::start(streamed, {});
    const std::size_t split = size > 0 ? data[0] % size : 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    unpack->add(bytes.substr(0, split));
    unpack->add(bytes.substr(split));
    druvanta::file_system::InputFile archive_file = druvanta::file_system::InputFile::open(archive).value();
    const auto completed = unpack->complete(archive_file);
    if (completed.has_value() != result.has_value()) std::abort();
    if (!completed && completed.error().message() != result.error().message()) std::abort();
    if (snapshot(streamed) != snapshot(destination)) std::abort();
    check_nothing_outside(work, archive, canary);
    return 0;
}
