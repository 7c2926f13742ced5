#include "streaming_unpack.hpp"

#include <optional>
#include <thread>

#include "archive_stream.hpp"
#include "block_sink.hpp"
#include "druvanta/utf8_path.hpp"
#include "confined_directory.hpp"
#include "extract_into.hpp"
#include "file_system.hpp"
#include "streamed_directory.hpp"
#include "streamed_entries.hpp"
#include "streamed_verdict.hpp"
#include "worker_thread.hpp"

namespace druvanta {

namespace fs = std::filesystem;

struct StreamingUnpack::State {
    explicit State(BlockPool pool) : sink(std::move(pool)) {}

    fs::path root;
    DiskSpace space;
    BlockSink sink;  // for bytes added that are not in blocks yet
    std::optional<ConfinedDirectory> below;  // every step below root goes through it
    ArchiveStream bytes;
    std::optional<StreamedEntries> entries;
    // The unpacking thread's until it is joined.
    StreamedEnd end;
    std::optional<StreamStop> stopped;
    std::optional<std::thread> thread;

    void run();
    // Whether what was unpacked is kept; why not otherwise.
    std::expected<void, StreamStop> keep(file_system::InputFile& archive);
};

void StreamingUnpack::State::run() {
    const auto directory_at = entries->unpack(bytes);
    if (directory_at) {
        end = read_streamed_directory(bytes, *directory_at, entries->ledger());
    } else {
        stopped = directory_at.error();
    }
    // The download goes on: what this thread no longer reads goes back to the pool at once.
    bytes.stop();
    bytes.let_go();
}

std::expected<void, StreamStop> StreamingUnpack::State::keep(file_system::InputFile& archive) {
    if (stopped) return std::unexpected(*stopped);
    // The directory as it arrived decides, unless it was not plain enough to judge there: then
    // the ZIP reader reads it from the open file. An end record the reader might take for another is
    // left to the extraction altogether.
    switch (end.verdict) {
    case DirectoryVerdict::Agrees:
        if (!end_record_is_unambiguous(archive, end.zip64)) return std::unexpected(StreamStop::AmbiguousEnd);
        for (const DeferredChange& change : end.changes) DRUVANTA_TRY(apply_change(*below, change));
        return {};
    case DirectoryVerdict::Unchecked: return check_with_zip_reader(archive, root, *below, space, entries->ledger());
    case DirectoryVerdict::Disagrees: break;
    }
    return std::unexpected(StreamStop::DirectoryDisagrees);
}

StreamingUnpack::StreamingUnpack(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<StreamingUnpack> StreamingUnpack::start(const fs::path& destination, DiskSpace space) {
    std::optional<ConfinedDirectory> below;
    if (file_system::create_directories(destination)) {
        if (auto opened = ConfinedDirectory::open(destination)) below.emplace(std::move(*opened));
    }
    if (below) return start(std::move(*below), destination, std::move(space));
    auto state = std::make_unique<State>(BlockPool());
    state->space = std::move(space);
    state->root = destination;
    state->stopped = StreamStop::CouldNotStart;
    state->bytes.stop();
    return std::unique_ptr<StreamingUnpack>(new StreamingUnpack(std::move(state)));
}

std::unique_ptr<StreamingUnpack> StreamingUnpack::start(ConfinedDirectory destination, const fs::path& where,
                                                        DiskSpace space, BlockPool pool) {
    auto state = std::make_unique<State>(std::move(pool));
    state->space = std::move(space);
    state->root = where;
    state->below.emplace(std::move(destination));
    state->entries.emplace(state->root, *state->below, state->space);
    state->thread = worker_thread::start([raw = state.get()] { raw->run(); });
    if (!state->thread) {
        state->stopped = StreamStop::CouldNotStart;
        state->bytes.stop();
    }
    return std::unique_ptr<StreamingUnpack>(new StreamingUnpack(std::move(state)));
}

StreamingUnpack::~StreamingUnpack() {
    m_state->bytes.stop();
    if (m_state->thread) m_state->thread->join();
}

void StreamingUnpack::add(BlockSlice bytes) { m_state->bytes.add(std::move(bytes)); }

void StreamingUnpack::add(std::string_view bytes) {
    // A block at a time, so that the unpacking frees blocks while more are filled.
    while (!bytes.empty()) {
        const std::string_view part = bytes.substr(0, BlockPool::kBlockSize);
        if (!m_state->sink.put(part)) return;
        for (BlockSlice& slice : m_state->sink.drain()) add(std::move(slice));
        bytes.remove_prefix(part.size());
    }
}

Result<UnpackPath> StreamingUnpack::complete(file_system::InputFile& archive) {
    State& s = *m_state;
    s.bytes.end();
    if (s.thread) {
        s.thread->join();
        s.thread.reset();
    }
    const auto kept = s.keep(archive);
    if (kept) return UnpackPath::Streamed;
    m_stop_reason = kept.error();
    if (!s.below) {
        // Nothing was unpacked, since the destination could not be opened: the extraction says why.
        DRUVANTA_TRY(extract_archive(archive, s.root, s.space));
        return UnpackPath::Extracted;
    }
    // Whatever was unpacked goes, through the destination held open (never its name, which
    // another may have taken meanwhile); the archive is unpacked as if it had never streamed.
    s.entries.reset();
    DRUVANTA_TRY_ASSIGN(const std::vector<std::string> names, s.below->list_directory(fs::path()));
    for (const std::string& name : names) DRUVANTA_TRY(s.below->remove_tree(utf8_path(name)));
    DRUVANTA_TRY(extract_archive(archive, std::move(*s.below), s.root, s.space));
    s.below.reset();
    return UnpackPath::Extracted;
}

}  // namespace druvanta
