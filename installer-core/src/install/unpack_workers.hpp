#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "entry_reader.hpp"
#include "file_job.hpp"
#include "file_system.hpp"
#include "hand_off.hpp"

namespace druvanta {

// A failure and the entry it belongs to.
struct EntryFailure {
    std::size_t index;
    InstallerError error;
};

// Writes file entries' data on worker threads while the caller goes on with the next entries.
// Only the earliest failure (by entry index) counts: once an entry failed, jobs of later
// entries are dropped or cut short, and jobs of earlier entries still run to their end. Each
// worker reads the archive file, which outlives them, through a reader of its own. The calls below are made from one
// thread, the one that creates the object; the destructor waits for the workers.
class UnpackWorkers {
public:
    // Called on a worker before each block of bytes is written; its failure fails the entry.
    // Must be safe to call from several threads at once.
    using BeforeWrite = std::function<Result<void>(std::size_t bytes)>;

    // Starts up to threads workers; when none can start, submit() does the work itself.
    [[nodiscard]] static Result<std::unique_ptr<UnpackWorkers>> start(file_system::InputFile& archive,
                                                                      std::size_t threads, BeforeWrite before_write);
    ~UnpackWorkers();
    UnpackWorkers(const UnpackWorkers&) = delete;
    UnpackWorkers& operator=(const UnpackWorkers&) = delete;

    // Queues a job. Jobs are handed to the workers in batches (a large one at once), so that a
    // run of small files costs one hand-off per batch; blocks while the workers' queue is full.
    void submit(FileJob job);
    // Whether some entry has failed so far. Does not block.
    bool failed();
    // Hands over what is batched and blocks until every job is done; answers the earliest
    // failure, if any.
    std::optional<EntryFailure> wait();

private:
    UnpackWorkers(std::vector<EntryReader> readers, BeforeWrite before_write);
    void work(EntryReader& reader);
    // Moves the batch into the queue, waiting for room.
    void hand_over();
    // Writes one job's data and closes its file; records its failure.
    void run(FileJob& job, EntryReader& reader);

    std::vector<EntryReader> m_readers;
    BeforeWrite m_before_write;
    std::vector<std::thread> m_threads;
    std::vector<FileJob> m_batch;  // the caller's jobs not yet handed over
    HandOff<FileJob> m_queue;
    std::mutex m_mutex;  // guards m_failure
    std::optional<EntryFailure> m_failure;
    // The index of the earliest failed entry, read without the mutex to cut later jobs short.
    std::atomic<std::size_t> m_first_failed{SIZE_MAX};
};

}  // namespace druvanta
