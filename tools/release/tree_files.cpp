/*
 * Reads, hashes and writes files through POSIX descriptors and OpenSSL's SHA-256. Writing goes
 * through by_rename, which handles the temporary file, the flush and the rename and leaves the
 * content to a callback; hashing goes through read_blocks, which hands each block to a callback.
 * copy_hashing nests the two, so its digest covers the very bytes it writes, and a mismatch fails
 * the callback and so prevents the rename. Failures travel as text in std::expected.
 */
#include "tree_files.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "druvanta/text.hpp"

namespace druvanta::release {

namespace {

// Blocks of 1 MiB keep the memory use constant, whatever the file's size.
constexpr std::size_t kBlock = 1 << 20;
constexpr std::uint64_t kProgressFrom = 64ull << 20;

std::string system_text(int error) { return std::strerror(error); }

// The temporary must share path's directory, because rename does not work across file systems. The
// random number keeps writers of the same path apart.
fs::path temporary_beside(const fs::path& path) {
    std::random_device random;
    return path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(random()));
}

// Good for one digest: add any number of times, then finish once. After finish the context would
// need a new init before more data.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr); }
    void add(const char* data, std::size_t size) { EVP_DigestUpdate(m_context.get(), data, size); }
    std::string finish() {
        // The buffer fits OpenSSL's largest digest; length says how much was filled, 32 bytes for
        // SHA-256, which makes 64 hex digits.
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest.data(), &length);
        return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
    }
private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

// An open descriptor that closes itself.
struct Descriptor {
    // A negative value means there is nothing to close; by_rename sets it after closing the
    // descriptor itself.
    int fd = -1;
    ~Descriptor() { if (fd >= 0) ::close(fd); }
};

// write may take fewer bytes than asked, so the loop goes on where it stopped: if 60 of 100 bytes
// are taken, the next call gets the other 40. path serves the error text alone.
std::expected<void, std::string> write_fully(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected("cannot write " + path.string() + ": " + system_text(errno));
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// Runs fill(fd) into a temporary file beside path and renames it over path once fill succeeded
// and the bytes are on the disk.
template <typename Fill>
auto by_rename(const fs::path& path, Fill fill, unsigned mode = 0644) -> decltype(fill(0, fs::path())) {
    std::error_code error;
    // A bare file name has an empty parent path, for which there is no directory to create.
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected("cannot create " + path.parent_path().string() + ": " + error.message());
    const fs::path temporary = temporary_beside(path);
    // O_EXCL makes a clash with an existing temporary an error instead of writing into another
    // writer's file.
    Descriptor out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode))};
    if (out.fd < 0) return std::unexpected("cannot create " + temporary.string() + ": " + system_text(errno));
    auto result = fill(out.fd, temporary);
    // The flush has to come before the rename; otherwise a crash could leave path naming a file
    // whose bytes had not reached the disk.
    if (result && ::fsync(out.fd) != 0) result = std::unexpected("cannot write " + path.string() + ": " + system_text(errno));
    // Closed by hand because close can still report a write error. fd is then reset so that the
    // destructor does not close the same number again, which may belong to another file by then.
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (result && closed != 0) result = std::unexpected("cannot write " + path.string() + ": " + system_text(errno));
    if (result) {
        // rename replaces an existing path in one step: a reader opens either the old file or the
        // complete new one.
        fs::rename(temporary, path, error);
        if (error) result = std::unexpected("cannot rename " + temporary.string() + " to " + path.string() + ": " + error.message());
    }
    // Reached with a failure from fill, fsync, close or rename; result keeps that reason, whatever
    // the removal reports.
    if (!result) fs::remove(temporary, error);
    return result;
}

// Reads path block by block into each(data, size), telling progress as it goes.
template <typename Each>
std::expected<void, std::string> read_blocks(const fs::path& path, const ReadProgress& progress, Each each) {
    Descriptor in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return std::unexpected("cannot read " + path.string() + ": " + system_text(errno));
    std::error_code error;
    // The size is for progress alone. The loop ends where read returns 0, not at total, so a
    // failure here does not stop the reading.
    const std::uint64_t total = fs::file_size(path, error);
    std::vector<char> block(kBlock);
    std::uint64_t done = 0;
    for (;;) {
        const ssize_t got = ::read(in.fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected("cannot read " + path.string() + ": " + system_text(errno));
        if (got == 0) break;
        auto step = each(block.data(), static_cast<std::size_t>(got));
        // The first failed callback ends the reading, and its error becomes the result.
        if (!step) return step;
        done += static_cast<std::uint64_t>(got);
        if (progress) progress(done, total);
    }
    return {};
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::expected<void, std::string> write_by_rename(const fs::path& path, std::string_view bytes, unsigned mode) {
    return by_rename(path, [&](int fd, const fs::path&) { return write_fully(fd, bytes.data(), bytes.size(), path); }, mode);
}

std::expected<std::string, std::string> sha256_of_file(const fs::path& path, const ReadProgress& progress) {
    Sha256 digest;
    auto read = read_blocks(path, progress, [&](const char* data, std::size_t size) -> std::expected<void, std::string> {
        digest.add(data, size);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    // For an empty file the callback has not run, and this is the digest of zero bytes.
    return digest.finish();
}

std::expected<std::string, std::string> copy_hashing(const fs::path& source, const fs::path& destination,
                                                     std::optional<std::string_view> expected_sha256,
                                                     const ReadProgress& progress) {
    Sha256 digest;
    std::string result;
    auto copied = by_rename(destination, [&](int fd, const fs::path&) -> std::expected<void, std::string> {
        auto read = read_blocks(source, progress, [&](const char* data, std::size_t size) {
            digest.add(data, size);
            return write_fully(fd, data, size, destination);
        });
        if (!read) return read;
        result = digest.finish();
        // Compares text, so the expected hash must be in lower-case hex. Failing inside the
        // callback comes before the rename, so destination keeps its former content.
        if (expected_sha256 && result != *expected_sha256) {
            return std::unexpected(source.string() + " changed while it was copied (SHA-256 " + std::string(*expected_sha256) +
                                   ", then " + result + ")");
        }
        return {};
    });
    if (!copied) return std::unexpected(copied.error());
    return result;
}

ReadProgress terminal_progress(std::string label) {
    // An empty function tests as false, and read_blocks then skips the progress calls.
    if (!::isatty(STDERR_FILENO)) return {};
    return [label = std::move(label)](std::uint64_t done, std::uint64_t total) {
        // Besides keeping small files quiet, this guards the division below against a total of 0.
        if (total < kProgressFrom) return;
        // The carriage return redraws the same line: 96 MiB of 128 MiB shows 75%. The newline is
        // held back until the last block is counted.
        std::fprintf(stderr, "\r%s: %3u%% of %llu MiB", label.c_str(), static_cast<unsigned>(done * 100 / total),
                     static_cast<unsigned long long>(total >> 20));
        if (done >= total) std::fputc('\n', stderr);
        std::fflush(stderr);
    };
}

}  // namespace druvanta::release
