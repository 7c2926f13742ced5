// The free-space reserve and the clean-up of failed engine installs, on a simulated small disk:
// the free space a probe reports is a fixed capacity less what the install tree holds, so the
// numbers in the texts are exact and no test needs a file system of its own.
#include <algorithm>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "druvanta/download.hpp"
#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "fakes.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::read_file;
using testing::write_file;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A disk of the given capacity that holds only the install tree (file sizes, not blocks), plus
// whatever another program takes once `taken_when` says so. Thread-safe, as probes must be.
class SimulatedDisk {
public:
    SimulatedDisk(fs::path root, std::uint64_t capacity) : m_root(std::move(root)), m_capacity(capacity) {}

    DiskSpace space() {
        return DiskSpace{kFreeSpaceReserve, [this](const fs::path&) -> Result<std::uint64_t> { return free(); }};
    }
    // From the first measure at which taken_when answers true, bytes more are in use.
    void others_take(std::uint64_t bytes, std::function<bool()> taken_when) {
        m_taken = bytes;
        m_taken_when = std::move(taken_when);
    }
    std::uint64_t free() {
        std::lock_guard lock(m_mutex);
        const std::uint64_t now = measure();
        m_lowest = std::min(m_lowest, now);
        return now;
    }
    // The least free space any measure found.
    std::uint64_t lowest_free() {
        std::lock_guard lock(m_mutex);
        return m_lowest;
    }

private:
    std::uint64_t measure() {
        std::uint64_t used = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec)) used += it->file_size(ec);
        }
        if (m_taken_when && m_taken_when()) used += m_taken;
        return used >= m_capacity ? 0 : m_capacity - used;
    }

    std::mutex m_mutex;
    fs::path m_root;
    std::uint64_t m_capacity;
    std::uint64_t m_taken = 0;
    std::function<bool()> m_taken_when;
    std::uint64_t m_lowest = UINT64_MAX;
};

// A server that sends 1 MiB chunks for ever and announces no length.
class EndlessFetcher : public ArtifactFetcher {
public:
    Result<std::unique_ptr<FetchedBody>> fetch(const std::string&) override { return std::make_unique<Body>(); }

private:
    class Body : public FetchedBody {
    public:
        std::optional<std::uint64_t> content_length() const override { return std::nullopt; }
        BodyItem next() override { return BodyChunk{m_chunk}; }
    private:
        std::string m_chunk = std::string(kMiB, 'e');
    };
};

class DiskReserve : public testing::HomeFixture {
protected:
    const std::string target = "engine-cuda-win-x64";
    const Version runtime = parse_version("0.4.1").value();
    testing::RecordingSink sink;

    Result<std::string> install_engine(ArtifactFetcher& fetcher, const std::string& url, const std::string& digest,
                                       const DiskSpace& space) {
        const EngineManifest manifest{"cuda", "1.2.0", "1.0.0", "2026-12-01", {{target, url, digest, "^0.4"}}};
        return install_engine_build(root, fetcher, "cuda", manifest, runtime, target,
                                    ProgressReporter("install_engine", "cuda", sink), space);
    }
    fs::path version_path(const std::string& version) { return version_dir(engine_dir(root, "cuda"), version); }
};

TEST_F(DiskReserve, AnEndlessBodyStopsAtTheReserveAndLeavesNoDownload) {
    fs::create_directories(root / "tmp");
    SimulatedDisk disk(root, kFreeSpaceReserve + 4 * kMiB);
    EndlessFetcher fetcher;
    const auto result = install_engine(fetcher, "https://h/endless.zip", std::string(64, 'a'), disk.space());
    ASSERT_FALSE(result.has_value());
    // Four chunks fit above the reserve; the fifth would cut into it.
    EXPECT_EQ(result.error().message(), "io error: not enough free space for 5242880 bytes (268435456 bytes free)");
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_EQ(disk.free(), kFreeSpaceReserve + 4 * kMiB);
}

TEST_F(DiskReserve, AnnouncedLengthsAndDeclaredSizesCountAgainstFreeSpaceLessTheReserve) {
    fs::create_directories(root / "tmp");
    const std::string archive = testing::raw_zip({{"big.bin", std::string(3 * kMiB, 'b')}});
    struct Case {
        const char* name;
        std::uint64_t capacity;
        std::string message;
    };
    // The archive takes its own size on the disk, then unpacks to 3 MiB more.
    const std::uint64_t size = archive.size();
    const auto bytes = [](std::uint64_t n) { return std::to_string(n); };
    const Case cases[] = {
        {"announced length beyond free less reserve", kFreeSpaceReserve + size - 1,
         "io error: not enough free space for " + bytes(size) + " bytes (" + bytes(kFreeSpaceReserve + size - 1) +
             " bytes free)"},
        {"declared size beyond free less reserve", kFreeSpaceReserve + size + 3 * kMiB - 1,
         "archive error: i/o error: not enough free space to unpack 3145728 bytes (" +
             bytes(kFreeSpaceReserve + 3 * kMiB - 1) + " bytes free)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MemoryFetcher fetcher;
        fetcher.serve_bytes("https://h/e.zip", archive, 64 * 1024);
        SimulatedDisk disk(root, c.capacity);
        const auto result = install_engine(fetcher, "https://h/e.zip", testing::sha256_hex(archive), disk.space());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
        EXPECT_FALSE(fs::exists(version_path("1.2.0")));
    }
    // With exactly the room it needs, it installs.
    testing::MemoryFetcher fetcher;
    fetcher.serve_bytes("https://h/e.zip", archive, 64 * 1024);
    SimulatedDisk disk(root, kFreeSpaceReserve + size + 3 * kMiB);
    ASSERT_TRUE(install_engine(fetcher, "https://h/e.zip", testing::sha256_hex(archive), disk.space()));
    EXPECT_EQ(fs::file_size(version_path("1.2.0") / "big.bin"), 3 * kMiB);
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

// The central directory arrives last, so while the archive streams in, the local headers'
// declared sizes, added up in archive order, are weighed before an entry's first byte: an archive
// of deflated zeros that declares far more than the disk holds never fills it with unverified
// data, whether its digest then fails or matches; with a matching digest the directory's total
// is refused before anything is unpacked from the file. The archive arrives slowly, as from the
// network, so the stream unpacks what it can before the download ends.
TEST_F(DiskReserve, DeclaredSizesAreWeighedBeforeAnEntryIsWrittenWhileTheArchiveStreams) {
    fs::create_directories(root / "tmp");
    const std::uint64_t room = 12 * kMiB;
    // The zeros first, then data that does not compress, so that they come in the first block.
    std::mt19937 random(7);
    std::string noise(2 * kMiB, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    const auto zeros = [&](int count, std::uint64_t size) {
        std::vector<testing::DeflateEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back({"lib/part" + std::to_string(i) + ".bin", std::string(size, '\0')});
        entries.push_back({"tail.bin", noise});
        return testing::deflate_zip(entries, home.path());
    };
    const struct {
        const char* name;
        std::string archive;
        std::uint64_t declared;  // all entries together
        std::uint64_t fitting;   // the entries before the first that does not fit
    } cases[] = {
        {"one entry beyond the room", zeros(1, 24 * kMiB), 26 * kMiB, 0},
        {"entries that fit one by one but not together", zeros(10, 5 * kMiB), 52 * kMiB, 10 * kMiB},
    };
    for (const auto& c : cases) {
        for (const bool digest_matches : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (digest_matches ? ", digest matches" : ", wrong digest"));
            testing::MemoryFetcher fetcher;
            fetcher.serve_bytes("https://h/e.zip", c.archive, 64 * 1024, std::chrono::milliseconds(20));
            SimulatedDisk disk(root, kFreeSpaceReserve + c.archive.size() + room);
            const std::string actual = testing::sha256_hex(c.archive);
            const auto result =
                install_engine(fetcher, "https://h/e.zip", digest_matches ? actual : std::string(64, 'a'), disk.space());
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(),
                      digest_matches ? "archive error: i/o error: not enough free space to unpack " +
                                           std::to_string(c.declared) + " bytes (" +
                                           std::to_string(kFreeSpaceReserve + room) + " bytes free)"
                                     : "checksum mismatch: expected " + std::string(64, 'a') + ", got " + actual);
            EXPECT_GE(disk.lowest_free(), kFreeSpaceReserve + room - c.fitting);
            EXPECT_TRUE(fs::is_empty(root / "tmp"));
            EXPECT_FALSE(fs::exists(version_path("1.2.0")));
        }
    }
}

// Another program fills the disk while the engine unpacks: the unpack stops at the reserve, and
// neither the download nor the half-unpacked staging directory is left to keep the disk full.
TEST_F(DiskReserve, ADiskThatFillsDuringTheUnpackLeavesTheActiveVersionAndAnEmptyTmp) {
    const std::string old_archive = testing::raw_zip({{"a.bin", "old"}});
    const std::string archive =
        testing::deflate_zip({{"a.bin", std::string(2 * kMiB, 'a')}, {"b.bin", std::string(2 * kMiB, 'b')}}, home.path());
    testing::MemoryFetcher fetcher;
    fetcher.serve_bytes("https://h/old.zip", old_archive);
    fetcher.serve_bytes("https://h/e.zip", archive);
    SimulatedDisk disk(root, 64 * 1024 * kMiB);
    const EngineManifest old{"cuda", "1.1.0", "1.0.0", "2026-12-01", {{target, "https://h/old.zip", testing::sha256_hex(old_archive), "^0.4"}}};
    ASSERT_TRUE(install_engine_build(root, fetcher, "cuda", old, runtime, target, ProgressReporter("install_engine", "cuda", sink),
                                     disk.space()));

    // Once the first file of the unpack exists, others take all the space there is.
    const fs::path first = root / "tmp" / "engine-cuda-1.2.0.staging" / "a.bin";
    disk.others_take(64 * 1024 * kMiB, [first] { return fs::exists(first); });
    const auto result = install_engine(fetcher, "https://h/e.zip", testing::sha256_hex(archive), disk.space());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "archive error: i/o error: not enough free space to unpack 4194304 bytes (0 bytes free)");
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_EQ(active_version(engine_dir(root, "cuda")), "1.1.0");
    EXPECT_EQ(read_file(version_path("1.1.0") / "a.bin"), "old");
    EXPECT_FALSE(fs::exists(version_path("1.2.0")));
}

}  // namespace
}  // namespace druvanta
