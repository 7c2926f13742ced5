#include "small_file_worker.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "checked_inflate.hpp"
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
    std::mutex mutex;  // guards failure
    std::optional<StreamStop> failure;
    std::optional<std::thread> thread;
    Inflater inflater;  // the worker's own

    void run();
    std::expected<void, StreamStop> fill(FileJob& job, const std::string& data);
    void hand_over();
};

// Writes the file's data, checked as the stream checks a file it writes itself.
std::expected<void, StreamStop> SmallFileWorker::State::fill(FileJob& job, const std::string& data) {
    std::span<const unsigned char> in(reinterpret_cast<const unsigned char*>(data.data()) + job.data.offset,
                                      static_cast<std::size_t>(job.data.compressed));
    DRUVANTA_TRY(checked_inflate<StreamStop>(
        inflater, job.data, StreamEnd::Exact,
        [&in](std::size_t max) -> std::expected<std::span<const unsigned char>, StreamStop> {
            const auto bytes = in.first(std::min(max, in.size()));
            in = in.subspan(bytes.size());
            return bytes;
        },
        [&job](std::span<const unsigned char> bytes) -> std::expected<void, StreamStop> {
            if (!job.out.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
                return std::unexpected(StreamStop::FileSystem);
            }
            return {};
        },
        [](InflateFault) { return StreamStop::DataDisagrees; }));
    if (!job.out.close()) return std::unexpected(StreamStop::FileSystem);
    return {};
}

void SmallFileWorker::State::run() {
    while (auto batch = full.take()) {
        std::expected<void, StreamStop> filled;
        {
            std::lock_guard lock(mutex);
            if (failure) filled = std::unexpected(*failure);
        }
        for (FileJob& job : batch->files) {
            if (filled) filled = fill(job, batch->data);
        }
        batch->files.clear();  // closes what failed or was skipped
        batch->data.clear();
        if (!filled) {
            std::lock_guard lock(mutex);
            if (!failure) failure = filled.error();
        }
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
    return !failure();
}

std::optional<StreamStop> SmallFileWorker::failure() {
    std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

}  // namespace druvanta
