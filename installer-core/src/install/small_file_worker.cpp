#include "small_file_worker.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "file_job.hpp"
#include "hand_off.hpp"
#include "worker_thread.hpp"

namespace druvanta {

namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::size_t kBatchFiles = 256;
constexpr std::size_t kBatches = 4;

struct Batch {
    std::string data;
    std::vector<FileJob> files;  // each job's data.offset is where its data begins in data
};

}  // namespace

struct SmallFileWorker::State {
    HandOff<Batch> full{kBatches};
    HandOff<Batch> free{kBatches};  // batches filled, ready to be used again
    Batch filling;
    std::atomic<bool> failed{false};
    std::optional<std::thread> thread;
    // The worker's own.
    inflate_state inflater;
    std::string out;

    void run();
    bool fill(FileJob& job, const std::string& data);
    void hand_over();
};

// Writes the file's data, checked as the stream checks a file it writes itself.
bool SmallFileWorker::State::fill(FileJob& job, const std::string& data) {
    const auto* in = reinterpret_cast<const unsigned char*>(data.data()) + job.data.offset;
    const std::size_t length = static_cast<std::size_t>(job.data.compressed);
    std::string_view bytes;
    if (job.data.deflated) {
        isal_inflate_init(&inflater);
        inflater.crc_flag = ISAL_GZIP_NO_HDR;
        inflater.next_in = const_cast<unsigned char*>(in);
        inflater.avail_in = static_cast<std::uint32_t>(length);
        // One byte of room more than declared shows data that is longer.
        out.resize(static_cast<std::size_t>(job.data.size) + 1);
        inflater.next_out = reinterpret_cast<unsigned char*>(out.data());
        inflater.avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_inflate(&inflater) < 0 || inflater.block_state != ISAL_BLOCK_FINISH || inflater.avail_in != 0 ||
            inflater.total_out != job.data.size || inflater.crc != job.data.crc) {
            return false;
        }
        bytes = std::string_view(out.data(), static_cast<std::size_t>(job.data.size));
    } else {
        if (length != job.data.size || crc32_gzip_refl(0, in, length) != job.data.crc) return false;
        bytes = std::string_view(reinterpret_cast<const char*>(in), length);
    }
    return (bytes.empty() || job.out.write(bytes).has_value()) && job.out.close().has_value();
}

void SmallFileWorker::State::run() {
    while (auto batch = full.take()) {
        bool ok = !failed.load();
        for (FileJob& job : batch->files) ok = ok && fill(job, batch->data);
        batch->files.clear();  // closes what failed or was skipped
        batch->data.clear();
        if (!ok) failed.store(true);
        (void)free.put(std::move(*batch));
        full.done();
    }
}

// Queues the batch being filled and takes a free one, waiting for it if need be.
void SmallFileWorker::State::hand_over() {
    (void)full.put(std::move(filling));
    filling = free.take().value_or(Batch{});
}

SmallFileWorker::SmallFileWorker(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<SmallFileWorker> SmallFileWorker::start() {
    auto state = std::make_unique<State>();
    for (std::size_t i = 0; i + 1 < kBatches; ++i) (void)state->free.put(Batch{});
    state->thread = worker_thread::start([raw = state.get()] { raw->run(); });
    if (!state->thread) return nullptr;
    return std::unique_ptr<SmallFileWorker>(new SmallFileWorker(std::move(state)));
}

SmallFileWorker::~SmallFileWorker() {
    (void)finish();
    m_state->full.end();
    m_state->thread->join();
}

void SmallFileWorker::add(file_system::OutputFile file, std::string_view compressed, bool deflated, std::uint32_t crc,
                          std::uint64_t size) {
    State& s = *m_state;
    s.filling.files.push_back(FileJob{0, EntryData{s.filling.data.size(), compressed.size(), size, crc, deflated},
                                      std::move(file)});
    s.filling.data.append(compressed);
    if (s.filling.data.size() >= kBatchBytes || s.filling.files.size() >= kBatchFiles) s.hand_over();
}

bool SmallFileWorker::finish() {
    State& s = *m_state;
    if (!s.filling.files.empty()) s.hand_over();
    s.full.wait_drained();
    return !s.failed.load();
}

bool SmallFileWorker::failed() { return m_state->failed.load(); }

}  // namespace druvanta
