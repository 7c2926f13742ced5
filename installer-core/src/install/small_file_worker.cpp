#include "small_file_worker.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "checked_inflate.hpp"
#include "file_job.hpp"
#include "hand_off.hpp"
#include "worker_thread.hpp"

namespace druvanta {

namespace {

// A batch goes over once it holds this much data or this many files: the data lies in at most
// two or three blocks, so a batch being gathered never holds the download's blocks for long.
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::size_t kBatchFiles = 256;
constexpr std::size_t kBatches = 4;

struct SmallFile {
    FileJob job;
    HeldBytes data;
};
using Batch = std::vector<SmallFile>;

}  // namespace

struct SmallFileWorker::State {
    HandOff<Batch> full{kBatches};
    Batch filling;
    std::size_t filling_bytes = 0;
    std::mutex mutex;  // guards failure
    std::optional<StreamStop> failure;
    std::optional<std::thread> thread;
    Inflater inflater;  // the worker's own

    void run();
    std::expected<void, StreamStop> fill(SmallFile& file);
    void hand_over();
};

// Writes the file's data, checked as the stream checks a file it writes itself.
std::expected<void, StreamStop> SmallFileWorker::State::fill(SmallFile& file) {
    const std::string_view data = file.data.bytes();
    std::span<const unsigned char> in(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    FileJob& job = file.job;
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
        for (SmallFile& file : *batch) {
            if (filled) filled = fill(file);
            const SmallFile done = std::move(file);  // closes what failed or was skipped, and lets its block go
        }
        if (!filled) {
            std::lock_guard lock(mutex);
            if (!failure) failure = filled.error();
        }
        batch.reset();
        full.done();
    }
}

// Queues the batch being gathered, waiting for room if need be.
void SmallFileWorker::State::hand_over() {
    (void)full.put(std::move(filling));
    filling = Batch{};
    filling_bytes = 0;
}

SmallFileWorker::SmallFileWorker(std::unique_ptr<State> state) : m_state(std::move(state)) {}

void SmallFileWorker::hand_over() {
    if (!m_state->filling.empty()) m_state->hand_over();
}

std::unique_ptr<SmallFileWorker> SmallFileWorker::start() {
    auto state = std::make_unique<State>();
    state->thread = worker_thread::start([raw = state.get()] { raw->run(); });
    if (!state->thread) return nullptr;
    return std::unique_ptr<SmallFileWorker>(new SmallFileWorker(std::move(state)));
}

SmallFileWorker::~SmallFileWorker() {
    (void)finish();
    m_state->full.end();
    m_state->thread->join();
}

void SmallFileWorker::add(file_system::OutputFile file, HeldBytes compressed, bool deflated, std::uint32_t crc,
                          std::uint64_t size) {
    State& s = *m_state;
    const std::size_t length = compressed.bytes().size();
    s.filling.push_back(SmallFile{FileJob{0, EntryData{0, length, size, crc, deflated}, std::move(file)},
                                  std::move(compressed)});
    s.filling_bytes += length;
    if (s.filling_bytes >= kBatchBytes || s.filling.size() >= kBatchFiles) s.hand_over();
}

bool SmallFileWorker::finish() {
    State& s = *m_state;
    hand_over();
    s.full.wait_drained();
    return !failure();
}

std::optional<StreamStop> SmallFileWorker::failure() {
    std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

}  // namespace druvanta
