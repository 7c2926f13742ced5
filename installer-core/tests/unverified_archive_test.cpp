// An engine archive whose central directory makes a link to a directory outside and then names
// entries through it (an executable mode, a second link) must change nothing outside the install
// root: not while it streams in, not once its digest failed, not once the directory was judged.
#include <gtest/gtest.h>

#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "fakes.hpp"
#include "temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace druvanta {
namespace {

using testing::RawEntry;

constexpr std::uint32_t kLink = 0120777;
constexpr std::uint32_t kExecutable = 0100755;
constexpr std::size_t kBlock = 1024 * 1024;

// Local headers the stream unpacks without a fault ("out", "ouX/..."), and a central directory
// that calls "out" a link to target and names entries through it. The archive ends on a
// whole block, so that the directory reaches the unpacking thread while the body still arrives.
std::string archive_through_link(const std::string& target) {
    const auto build = [&target](std::size_t padding) {
        return testing::raw_zip({{"padding.bin", std::string(padding, 'p')},
                                 {"out", target, 0, 0, {}, 3, kLink},
                                 {"ouX/id_key", "now executable", 0, 0, {}, 3, kExecutable, {}, {}, "out/id_key"},
                                 {"ouX/key", "../elsewhere", 0, 0, {}, 3, kLink, {}, {}, "out/key"}});
    };
    const std::size_t size = build(3 * kBlock).size();
    return build(3 * kBlock + (kBlock - size % kBlock) % kBlock);
}

class UnverifiedArchive : public testing::HomeFixture {
protected:
    // Beside the install root, where a climbing link from the staging directory lands.
    const fs::path canary = home.path() / "canary";
    testing::MemoryFetcher fetcher;
    testing::RecordingSink sink;

    void SetUp() override { testing::make_canary(canary); }

    Result<std::string> install(const std::string& archive, bool digest_matches, std::chrono::milliseconds pause) {
        const std::string url = "https://h/engine.zip";
        fetcher.serve_bytes(url, archive, 64 * 1024, pause);
        const std::string digest = digest_matches ? testing::sha256_hex(archive) : std::string(64, '0');
        const EngineManifest manifest{"cuda", "1.0.0", "1.0.0", "2026-12-01", {{"engine-cuda-linux-x64", url, digest, "^0.4"}}};
        return install_engine_build(root, fetcher, "cuda", manifest, parse_version("0.4.0").value(), "engine-cuda-linux-x64",
                                    ProgressReporter("install_engine", "cuda", sink));
    }
};

TEST_F(UnverifiedArchive, ALinkOutOfTheRootChangesNothingOutsideWhateverTheDigestAndPace) {
    const auto before = testing::tree_snapshot(canary);
    const struct { const char* name; std::string target; } links[] = {
        {"absolute", canary.string()},
        // From tmp/engine-cuda-1.0.0.staging up to the home directory.
        {"climbing", "../../../canary"},
    };
    const struct { const char* name; bool digest_matches; std::chrono::milliseconds pause; } runs[] = {
        {"matching digest, full speed", true, std::chrono::milliseconds(0)},
        {"matching digest, paced", true, std::chrono::milliseconds(2)},
        {"mismatching digest, full speed", false, std::chrono::milliseconds(0)},
        {"mismatching digest, paced", false, std::chrono::milliseconds(2)},
    };
    for (const auto& link : links) {
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(link.name) + ", " + run.name);
            const auto result = install(archive_through_link(link.target), run.digest_matches, run.pause);
            ASSERT_FALSE(result.has_value());
            // A verified archive is judged by the directory the extraction reads: the entry
            // through the link is refused there.
            if (run.digest_matches) {
                EXPECT_EQ(result.error().message(), "archive error: invalid Zip archive: Invalid symlink target path");
            } else {
                EXPECT_TRUE(result.error().message().starts_with("checksum mismatch")) << result.error().message();
            }
            EXPECT_EQ(testing::tree_snapshot(canary), before);
            EXPECT_EQ(active_version(engine_dir(root, "cuda")), std::nullopt);
            EXPECT_TRUE(fs::is_empty(root / "tmp"));
        }
    }
}

// The same archive with its two records in agreement never gets past the stream's own check,
// and the extraction refuses it: the canary stays as it was.
TEST_F(UnverifiedArchive, ALinkOutFollowedByAnEntryThroughItIsRefusedBeforeAnythingMoves) {
    const auto before = testing::tree_snapshot(canary);
    const std::string archive = testing::raw_zip({{"out", "../../../canary", 0, 0, {}, 3, kLink},
                                                  {"out/id_key", "now executable", 0, 0, {}, 3, kExecutable}});
    const auto result = install(archive, true, std::chrono::milliseconds(0));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "archive error: invalid Zip archive: Invalid symlink target path");
    EXPECT_EQ(testing::tree_snapshot(canary), before);
}

}  // namespace
}  // namespace druvanta
