// Whole-operation measurements of the store and the release client, run by bench/run.
//
//   druvanta-bench verify FILE DIGEST                 SHA-256 of a file as the store takes it (OpenSSL, 1 MiB reads)
//   druvanta-bench extract ARCHIVE DEST                unpacking alone
//   druvanta-bench install-file ARCHIVE DIGEST ROOT    engine install from a file-backed fetcher
//   druvanta-bench install-http URL DIGEST ROOT BUFFER engine install over HTTP
//
// Each prints "seconds=S events=N emit_seconds=E max_rss_kib=K".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "druvanta/install.hpp"
#include "druvanta/text.hpp"
#include "http_client.hpp"
#include "progress_events.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Serialises every event as the application does and keeps the count and the time it took.
// The first phase is timed from the operation's start (the request), not from its first event,
// which only comes once the response's headers are in.
class CountingSink : public druvanta::ProgressSink {
public:
    explicit CountingSink(Clock::time_point start) : m_phase_start(start) {}
    void emit(druvanta::ProgressEvent event) noexcept override {
        const auto start = Clock::now();
        if (m_events == 0) {
            m_phase = event.phase;
        } else if (event.phase != m_phase) {
            m_phases += std::string(druvanta::phase_name(m_phase)) + "=" +
                        std::to_string(std::chrono::duration<double>(start - m_phase_start).count()).substr(0, 5) + " ";
            m_phase = event.phase;
            m_phase_start = start;
        }
        m_bytes += druvanta::progress_payload(event).size();
        m_seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++m_events;
    }
    long events() const { return m_events; }
    // Seconds spent in each phase before the last one, e.g. "download=1.234 verify=0.901 ".
    const std::string& phase_times() const { return m_phases; }
    double seconds() const { return m_seconds; }
private:
    long m_events = 0;
    double m_seconds = 0;
    std::size_t m_bytes = 0;
    druvanta::ProgressPhase m_phase = druvanta::ProgressPhase::Download;
    Clock::time_point m_phase_start;
    std::string m_phases;
};

// Serves a local file as a body with its exact length, in reads of one transport buffer.
class FileBody : public druvanta::FetchedBody {
public:
    explicit FileBody(const char* path) : m_fd(::open(path, O_RDONLY)), m_buffer(256 * 1024, '\0') {}
    ~FileBody() override { ::close(m_fd); }
    std::optional<std::uint64_t> content_length() const override {
        struct stat status;
        ::fstat(m_fd, &status);
        return static_cast<std::uint64_t>(status.st_size);
    }
    druvanta::BodyItem next() override {
        const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (n < 0) return druvanta::BodyError{"read failed"};
        if (n == 0) return druvanta::BodyEnd{};
        return druvanta::BodyChunk{std::string_view(m_buffer.data(), static_cast<std::size_t>(n))};
    }
private:
    int m_fd;
    std::string m_buffer;
};

class FileFetcher : public druvanta::ArtifactFetcher {
public:
    druvanta::Result<std::unique_ptr<druvanta::FetchedBody>> fetch(const std::string& url) override {
        return std::make_unique<FileBody>(url.c_str());
    }
};

int report(Clock::time_point start, const CountingSink& sink, bool ok, const std::string& error) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f events=%ld emit_seconds=%.6f max_rss_kib=%ld phases: %s\n", seconds, sink.events(),
                sink.seconds(), usage.ru_maxrss, sink.phase_times().c_str());
    if (!ok) std::fprintf(stderr, "failed: %s\n", error.c_str());
    return ok ? 0 : 1;
}

// The file's SHA-256 digest checked against digest (lower-case hex), hashed as the store hashes a
// download: OpenSSL's EVP in 1 MiB pieces.
bool file_has_digest(const char* path, const std::string& digest) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    std::string block(1024 * 1024, '\0');
    for (ssize_t n = 0; ok && (n = ::read(fd, block.data(), block.size())) != 0;) {
        ok = n > 0 && EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(n)) == 1;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    ok = ok && EVP_DigestFinal_ex(context, out, &length) == 1;
    EVP_MD_CTX_free(context);
    ::close(fd);
    return ok && druvanta::hex_lower(std::string_view(reinterpret_cast<const char*>(out), length)) == digest;
}

druvanta::EngineManifest manifest_for(const std::string& url, const std::string& digest) {
    return {"cuda", "1.0.0", "1.0.0", "2026-12-01", {{"engine-cuda-linux-x64", url, digest, "*"}}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto start = Clock::now();
    CountingSink sink(start);
    if (mode == "verify" && argc == 4) {
        const bool ok = file_has_digest(argv[2], argv[3]);
        return report(start, sink, ok, ok ? "" : "checksum mismatch");
    }
    if (mode == "extract" && argc == 4) {
        const auto result = druvanta::extract_archive(argv[2], argv[3]);
        return report(start, sink, result.has_value(), result ? "" : result.error().message());
    }
    const auto runtime = druvanta::parse_version("0.4.0").value();
    if (mode == "install-file" && argc == 5) {
        FileFetcher fetcher;
        const auto result = druvanta::install_engine_build(argv[4], fetcher, "cuda", manifest_for(argv[2], argv[3]), runtime,
                                                           "engine-cuda-linux-x64",
                                                           druvanta::ProgressReporter("install_engine", "cuda", sink));
        return report(start, sink, result.has_value(), result ? "" : result.error().message());
    }
    if (mode == "install-http" && argc == 6) {
        druvanta::HttpSettings settings;
        settings.receive_buffer_size = std::stol(argv[5]);
        auto client = druvanta::build_http_client(settings).value();
        druvanta::HttpArtifactFetcher fetcher(client);
        const auto result = druvanta::install_engine_build(argv[4], fetcher, "cuda", manifest_for(argv[2], argv[3]), runtime,
                                                           "engine-cuda-linux-x64",
                                                           druvanta::ProgressReporter("install_engine", "cuda", sink));
        return report(start, sink, result.has_value(), result ? "" : result.error().message());
    }
    std::fprintf(stderr, "usage: see the header of bench/druvanta_bench.cpp\n");
    return 2;
}
