// The download's bytes live in one pool of blocks that the file, the digest and the unpacking
// share: whatever ends an install, every block comes back and no stage waits for ever.
#include <atomic>
#include <random>

#include <gtest/gtest.h>

#include "block_pool.hpp"
#include "confined_directory.hpp"
#include "download/download_below.hpp"
#include "fakes.hpp"
#include "install/streaming_unpack.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

namespace fs = std::filesystem;
using testing::RawEntry;

// Fewer blocks than the archive needs, so an install can finish only if blocks return to the pool
// while it runs.
constexpr std::size_t kBlocks = 4;
constexpr std::size_t kChunk = 64 * 1024;
const std::string kUrl = "https://h/engine.zip";

// Bytes that neither compress nor repeat, seeded.
std::string noise(std::size_t size, unsigned seed) {
    // A seed yields the same bytes on each call, so engine_archive and engine_size, which build
    // the entries separately, agree.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Many small files (handed to the worker, held where they arrived, some across two blocks) and
// one large one: about three times the pool.
std::vector<RawEntry> engine_entries(std::uint16_t first_flags = 0) {
    std::vector<RawEntry> entries;
    entries.push_back({"engine/first.txt", "first", 0, first_flags});
    // Sizes grow from 3000 to 3000 + 799 * 11 = 11789 bytes, so the entries meet the block ends at
    // varying places.
    for (unsigned i = 0; i < 800; ++i) entries.push_back({"engine/small/" + std::to_string(i), noise(3000 + i * 11, i)});
    entries.push_back({"engine/large.bin", noise(5 * 1024 * 1024, 9000)});
    return entries;
}
std::string engine_archive(std::uint16_t first_flags = 0) { return testing::raw_zip(engine_entries(first_flags)); }
// Sums the unpacked sizes, which the message about missing room names: 5 bytes for the first file,
// 5915600 for the small ones and 5242880 for the large one, 11158485 in all.
std::uint64_t engine_size() {
    std::uint64_t size = 0;
    for (const RawEntry& entry : engine_entries()) size += entry.data.size();
    return size;
}

struct Outcome {
    std::string download;  // "ok" or the error's text
    std::string unpack;    // "streamed", "extracted", the error's text, or "-" when not run
};

class PooledDownload : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Built from dir, so dir must stay declared before it.
    fs::path root = dir.path() / "root";
    // One pool serves the cases of a test in turn, so a block lost in one case would still be
    // missing in the next.
    BlockPool pool{kBlocks};
    testing::RecordingSink sink;

    // Wired as the engine install wires them: one pool, the unpacking fed by the download's tap.
    Outcome install(testing::MemoryFetcher& fetcher, const std::string& digest, const DiskSpace& download_space,
                    const DiskSpace& unpack_space = {}) {
        fs::create_directories(root / "staging");
        auto tree = ConfinedDirectory::open(root);
        auto staging = ConfinedDirectory::open(root / "staging");
        EXPECT_TRUE(tree && staging);
        // An empty Outcome matches no row of the table, and returning here keeps a failed open
        // from being dereferenced below.
        if (!tree || !staging) return {};
        auto streaming = StreamingUnpack::start(std::move(*staging), root / "staging", unpack_space, pool);
        // The tap holds streaming by reference, so the unpacking must be started before the
        // download and outlive it. Slices are moved on to the unpacking, which then holds their
        // blocks.
        auto downloaded = download_verified(*tree, root, fetcher, kUrl, digest, "engine.zip",
                                            ProgressReporter("install_engine", "cuda", sink), download_space, pool,
                                            [&streaming](BlockSlice bytes) { streaming->add(std::move(bytes)); });
        // complete() is reached only after the download has succeeded. Otherwise streaming is
        // destroyed without it, and that way out must give its blocks back too.
        if (!downloaded) return {downloaded.error().message(), "-"};
        const auto unpacked = streaming->complete(downloaded->file);
        if (!unpacked) return {"ok", unpacked.error().message()};
        return {"ok", *unpacked == UnpackPath::Streamed ? "streamed" : "extracted"};
    }
};

// A measure of free space that runs out after calls answers.
FreeSpaceProbe running_out_after(int calls) {
    // The counter sits behind a shared pointer so that copies of the probe count together, and it
    // is atomic so that probes on different threads can count at once.
    auto count = std::make_shared<std::atomic<int>>(0);
    return [count, calls](const fs::path&) -> Result<std::uint64_t> {
        // The increment comes first: with calls = 3 the first three probes report 2^40 bytes free,
        // and the fourth and later ones report 0.
        return ++*count > calls ? 0 : std::uint64_t{1} << 40;
    };
}

TEST_F(PooledDownload, EveryBlockComesBackWhateverEndsTheInstall) {
    const std::string archive = engine_archive();
    const std::string digest = testing::sha256_hex(archive);
    const std::string garbage = noise(3 * 1024 * 1024, 1);
    const std::string stops_at_once = engine_archive(1);  // its first entry is encrypted
    const std::string half(archive.substr(0, archive.size() / 2));
    struct Case {
        const char* name;
        std::function<void(testing::MemoryFetcher&)> serve;
        std::string digest;
        DiskSpace download_space;
        DiskSpace unpack_space;
        Outcome expected;
    };
    // The digests for garbage and stops_at_once are computed from those very bytes, so their
    // downloads succeed and only the unpacking fails. In the failed write 40 probes find room, and
    // the message names 40 * 65536 = 2621440 bytes.
    const Case cases[] = {
        {"the whole archive", [&](auto& f) { f.serve_bytes(kUrl, archive, kChunk); }, digest, {}, {},
         {"ok", "streamed"}},
        {"a network error half way",
         [&](auto& f) { f.serve(kUrl, {{half, BodyError{"connection reset"}}, archive.size()}); }, digest, {}, {},
         {"network error fetching " + kUrl + ": connection reset", "-"}},
        {"a body longer than announced",
         [&](auto& f) { f.serve(kUrl, {{archive, "x"}, archive.size()}); }, digest, {}, {},
         {"network error fetching " + kUrl + ": body longer than the announced " + std::to_string(archive.size()) +
              " bytes",
          "-"}},
        {"a checksum mismatch", [&](auto& f) { f.serve_bytes(kUrl, archive, kChunk); }, std::string(64, '0'), {}, {},
         {"checksum mismatch: expected " + std::string(64, '0') + ", got " + digest, "-"}},
        {"a failed write", [&](auto& f) { f.serve_bytes(kUrl, archive, kChunk); }, digest,
         {0, running_out_after(40)}, {},
         {"io error: not enough free space for " + std::to_string(40 * kChunk) + " bytes (0 bytes free)", "-"}},
        {"not an archive", [&](auto& f) { f.serve_bytes(kUrl, garbage, kChunk); }, testing::sha256_hex(garbage), {},
         {}, {"ok", "archive error: invalid Zip archive: Not a zip archive"}},
        {"an unpacking that stops at its first entry",
         [&](auto& f) { f.serve_bytes(kUrl, stops_at_once, kChunk); }, testing::sha256_hex(stops_at_once), {}, {},
         {"ok", "archive error: unsupported Zip archive: Password required to decrypt file"}},
        {"an unpacking short of room", [&](auto& f) { f.serve_bytes(kUrl, archive, kChunk); }, digest, {},
         {0, running_out_after(3)},
         {"ok", "archive error: i/o error: not enough free space to unpack " + std::to_string(engine_size()) +
                    " bytes (0 bytes free)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left, so that no file of an earlier install can affect
        // this one.
        fs::remove_all(root);
        testing::MemoryFetcher fetcher;
        c.serve(fetcher);
        const Outcome outcome = install(fetcher, c.digest, c.download_space, c.unpack_space);
        EXPECT_EQ(outcome.download, c.expected.download);
        EXPECT_EQ(outcome.unpack, c.expected.unpack);
        // Counted after install has returned, when its download and unpacking objects are
        // destroyed and nothing may hold a block any longer.
        EXPECT_EQ(pool.free_blocks(), kBlocks);
    }
}

}  // namespace
}  // namespace druvanta
