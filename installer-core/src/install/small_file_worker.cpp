#include "small_file_worker.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace druvanta {

namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::size_t kBatchFiles = 256;
constexpr std::size_t kBatches = 4;

struct FileJob {
    file_system::OutputFile file;
    std::size_t at;
    std::size_t length;
    bool deflated;
    std::uint32_t crc;
    std::uint64_t size;
};

struct Batch {
    std::string data;
    std::vector<FileJob> files;
};

}  // namespace

struct SmallFileWorker::State {
    std::mutex mutex;
    std::condition_variable queued;    // a batch was queued, or the worker is to stop
    std::condition_variable returned;  // a batch is free again, or the queue ran empty
    std::deque<Batch> queue;
    std::vector<Batch> free_batches;
    Batch filling;
    bool busy = false;
    bool stopping = false;
    bool failed = false;
    std::thread thread;
    // The worker's own.
    inflate_state inflater;
    std::string out;

    void run();
    bool fill(FileJob& job, const std::string& data);
    void hand_over();
};

// Writes the file's data, checked as the stream checks a file it writes itself.
bool SmallFileWorker::State::fill(FileJob& job, const std::string& data) {
    const auto* in = reinterpret_cast<const unsigned char*>(data.data()) + job.at;
    std::string_view bytes;
    if (job.deflated) {
        isal_inflate_init(&inflater);
        inflater.crc_flag = ISAL_GZIP_NO_HDR;
        inflater.next_in = const_cast<unsigned char*>(in);
        inflater.avail_in = static_cast<std::uint32_t>(job.length);
        // One byte of room more than declared shows data that is longer.
        out.resize(static_cast<std::size_t>(job.size) + 1);
        inflater.next_out = reinterpret_cast<unsigned char*>(out.data());
        inflater.avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_inflate(&inflater) < 0 || inflater.block_state != ISAL_BLOCK_FINISH || inflater.avail_in != 0 ||
            inflater.total_out != job.size || inflater.crc != job.crc) {
            return false;
        }
        bytes = std::string_view(out.data(), static_cast<std::size_t>(job.size));
    } else {
        if (job.length != job.size || crc32_gzip_refl(0, in, job.length) != job.crc) return false;
        bytes = std::string_view(reinterpret_cast<const char*>(in), job.length);
    }
    return (bytes.empty() || job.file.write(bytes).has_value()) && job.file.close().has_value();
}

void SmallFileWorker::State::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        queued.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) break;
        Batch batch = std::move(queue.front());
        queue.pop_front();
        busy = true;
        bool ok = !failed;
        lock.unlock();
        for (FileJob& job : batch.files) {
            ok = ok && fill(job, batch.data);
        }
        batch.files.clear();  // closes what failed or was skipped
        batch.data.clear();
        lock.lock();
        busy = false;
        failed = failed || !ok;
        free_batches.push_back(std::move(batch));
        returned.notify_all();
    }
}

// Queues the batch being filled and takes a free one, waiting for it if need be.
void SmallFileWorker::State::hand_over() {
    std::unique_lock lock(mutex);
    queue.push_back(std::move(filling));
    queued.notify_one();
    returned.wait(lock, [this] { return !free_batches.empty(); });
    filling = std::move(free_batches.back());
    free_batches.pop_back();
}

SmallFileWorker::SmallFileWorker(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<SmallFileWorker> SmallFileWorker::start() {
    auto state = std::make_unique<State>();
    for (std::size_t i = 0; i + 1 < kBatches; ++i) state->free_batches.emplace_back();
    try {
        state->thread = std::thread([raw = state.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<SmallFileWorker>(new SmallFileWorker(std::move(state)));
}

SmallFileWorker::~SmallFileWorker() {
    (void)finish();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->queued.notify_all();
    m_state->thread.join();
}

void SmallFileWorker::add(file_system::OutputFile file, std::string_view compressed, bool deflated, std::uint32_t crc,
                          std::uint64_t size) {
    State& s = *m_state;
    s.filling.files.push_back(FileJob{std::move(file), s.filling.data.size(), compressed.size(), deflated, crc, size});
    s.filling.data.append(compressed);
    if (s.filling.data.size() >= kBatchBytes || s.filling.files.size() >= kBatchFiles) s.hand_over();
}

bool SmallFileWorker::finish() {
    State& s = *m_state;
    if (!s.filling.files.empty()) s.hand_over();
    std::unique_lock lock(s.mutex);
    s.returned.wait(lock, [&s] { return s.queue.empty() && !s.busy; });
    return !s.failed;
}

bool SmallFileWorker::failed() {
    std::lock_guard lock(m_state->mutex);
    return m_state->failed;
}

}  // namespace druvanta
