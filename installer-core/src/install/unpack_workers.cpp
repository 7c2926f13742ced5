#include "unpack_workers.hpp"

#include <algorithm>

#include "worker_thread.hpp"
#include "zip_errors.hpp"

namespace druvanta {

namespace {

// Open files waiting for their data: enough to keep the workers busy behind a run of small
// entries, few enough to stay far from the limit on open files.
constexpr std::size_t kQueueLimit = 64;
// Small files go over in batches of this many; a batch holding this many compressed bytes, or
// one large file, goes at once so that the workers never wait on a batch being filled.
constexpr std::size_t kBatchFiles = 16;
constexpr std::uint64_t kBatchBytes = 256 * 1024;
// A worker takes up to this many queued jobs at once, while others are left for the rest.
constexpr std::size_t kTakeFiles = 4;

}  // namespace

Result<std::unique_ptr<UnpackWorkers>> UnpackWorkers::start(file_system::InputFile& archive, std::size_t threads,
                                                            BeforeWrite before_write) {
    std::vector<EntryReader> readers;
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) readers.push_back(EntryReader::open(archive));
    std::unique_ptr<UnpackWorkers> workers(new UnpackWorkers(std::move(readers), std::move(before_write)));
    for (std::size_t i = 0; i < threads; ++i) {
        auto thread = worker_thread::start([self = workers.get(), i] { self->work(self->m_readers[i]); });
        if (!thread) break;  // fewer workers, or none: submit() then does the work itself
        workers->m_threads.push_back(std::move(*thread));
    }
    return workers;
}

UnpackWorkers::UnpackWorkers(std::vector<EntryReader> readers, BeforeWrite before_write)
    : m_readers(std::move(readers)), m_before_write(std::move(before_write)), m_queue(kQueueLimit) {}

UnpackWorkers::~UnpackWorkers() {
    m_queue.close();
    for (auto& thread : m_threads) thread.join();
}

void UnpackWorkers::submit(FileJob job) {
    if (m_threads.empty()) {
        run(job, m_readers.front());
        return;
    }
    const bool large = job.data.compressed >= kBatchBytes;
    m_batch.push_back(std::move(job));
    std::uint64_t bytes = 0;
    for (const FileJob& batched : m_batch) bytes += batched.data.compressed;
    if (large || m_batch.size() >= kBatchFiles || bytes >= kBatchBytes) hand_over();
}

void UnpackWorkers::hand_over() {
    if (!m_batch.empty()) (void)m_queue.put_all(m_batch);
}

bool UnpackWorkers::failed() { return m_first_failed.load(std::memory_order_relaxed) != SIZE_MAX; }

std::optional<EntryFailure> UnpackWorkers::wait() {
    hand_over();
    m_queue.wait_drained();
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void UnpackWorkers::work(EntryReader& reader) {
    std::vector<FileJob> jobs;
    // A share of the queue at a time, so that the other worker finds work too.
    while (const std::size_t taken = m_queue.take_share(jobs, m_readers.size() + 1, kTakeFiles)) {
        for (FileJob& job : jobs) run(job, reader);
        jobs.clear();  // their files are closed before the jobs count as done
        m_queue.done(taken);
    }
}

void UnpackWorkers::run(FileJob& job, EntryReader& reader) {
    // An entry after the earliest failed one is undone by the caller: its data is not needed.
    const auto superseded = [&] { return job.index > m_first_failed.load(std::memory_order_relaxed); };
    if (superseded()) return;
    bool cut_short = false;
    Result<void> done = reader.read(job.data, [&](std::string_view bytes) -> Result<void> {
        if (superseded()) {
            cut_short = true;
            return std::unexpected(InstallerError::io_described("superseded"));
        }
        if (m_before_write) DRUVANTA_TRY(m_before_write(bytes.size()));
        auto written = job.out.write(bytes);
        if (!written) return std::unexpected(archive_io(written.error()));
        return written;
    });
    if (cut_short) return;
    if (done) {
        auto closed = job.out.close();
        if (!closed) done = std::unexpected(archive_io(closed.error()));
    }
    if (done) return;
    std::lock_guard lock(m_mutex);
    if (!m_failure || job.index < m_failure->index) {
        m_failure = EntryFailure{job.index, std::move(done.error())};
        m_first_failed.store(job.index, std::memory_order_relaxed);
    }
}

}  // namespace druvanta
