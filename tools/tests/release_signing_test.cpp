// Signing into the tree: the order of the writes, the sequence numbers, the refusals.

#include <gtest/gtest.h>

#include "druvanta/release_signature.hpp"
#include "release_test_tree.hpp"
#include "signing.hpp"

namespace druvanta::release {
namespace {

using namespace std::chrono_literals;
using testing::file_text;
using testing::snapshot;
using testing::TempTree;

constexpr std::chrono::sys_seconds kNow{std::chrono::seconds(1'800'000'000)};

class Signing : public ::testing::Test {
protected:
    TempTree tree;
    SecretKey key = *SecretKey::generate();
    const std::string manifest = R"({"latest":"0.4.0"})";
    const std::string engine_manifest = R"({"engine":"cuda","latest":"0.4.0"})";

    std::expected<SigningResult, std::string> sign(Component component, std::optional<std::uint64_t> seq = std::nullopt,
                                                   bool write_latest = true) {
        return sign_into_tree(tree.path(), key,
                              SigningRequest{component, component == Component::Runtime ? manifest : engine_manifest,
                                             "0.4.0", 30 * 24h, seq, kNow, write_latest});
    }
};

TEST_F(Signing, WritesTheSignatureByHashBesideLatestAndTheManifest) {
    const auto result = sign(Component::Runtime);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->seq, 1'800'000'000u) << "the Unix time when nothing was signed before";
    EXPECT_EQ(result->expires, kNow + 30 * 24h);
    const std::string signature = file_text(signatures_dir(tree.path()) / signature_file_name(manifest));
    EXPECT_EQ(file_text(latest_manifest_path(tree.path(), Component::Runtime).string() + ".minisig"), signature);
    EXPECT_EQ(file_text(latest_manifest_path(tree.path(), Component::Runtime)), manifest);

    const ReleaseKey keys[] = {key.public_key()};
    const auto checked = check_manifest_signature(manifest, signature, SignatureCheck{keys, "runtime", kNow, std::nullopt});
    ASSERT_TRUE(checked) << checked.error().message();
    EXPECT_EQ(checked->expires, kNow + 30 * 24h);
    EXPECT_TRUE(signature.find("\ntrusted comment: druvanta-manifest component=runtime seq=1800000000 expires=" +
                               utc_text(kNow + 30 * 24h) + "\n") != std::string::npos);
}

TEST_F(Signing, SequenceClimbsAboveEverySignatureOfTheComponent) {
    ASSERT_TRUE(sign(Component::Runtime, 1'900'000'000));
    // Another component's sequence is its own.
    const auto engine = sign(Component::Cuda);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->seq, 1'800'000'000u);
    // Signed again (resign): the last + 1 beats a clock that is behind.
    const auto again = sign(Component::Runtime, std::nullopt, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->seq, 1'900'000'001u);
}

TEST_F(Signing, FallingSequenceIsRefusedAndNothingIsWritten) {
    ASSERT_TRUE(sign(Component::Runtime, 500));
    const std::string before = snapshot(tree.path());
    for (const std::uint64_t seq : {500u, 499u}) {
        const auto refused = sign(Component::Runtime, seq);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "sequence " + std::to_string(seq) +
                                       " is not above 500, signed before for runtime: clients that accepted that one would refuse this one");
        EXPECT_EQ(snapshot(tree.path()), before);
    }
}

TEST_F(Signing, SequenceStaysAboveTheLatestSignatureWhenOlderOnesAreGone) {
    ASSERT_TRUE(sign(Component::Runtime, 1'900'000'000));
    // What prune does to the signatures of versions it removes.
    std::filesystem::remove_all(signatures_dir(tree.path()));
    const auto next = sign(Component::Runtime);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->seq, 1'900'000'001u);
}

TEST_F(Signing, ResignLeavesTheLatestManifestAlone) {
    ASSERT_TRUE(sign(Component::Runtime));
    const auto latest = latest_manifest_path(tree.path(), Component::Runtime);
    testing::put_file(latest, "published bytes");
    ASSERT_TRUE(sign(Component::Runtime, std::nullopt, false));
    EXPECT_EQ(file_text(latest), "published bytes");
}

TEST(SigningDuration, ReadsWholeNumbersWithAUnit) {
    EXPECT_EQ(parse_duration("30d"), std::chrono::seconds(30 * 24h));
    EXPECT_EQ(parse_duration("36h"), std::chrono::seconds(36h));
    EXPECT_EQ(parse_duration("90m"), std::chrono::seconds(90min));
    EXPECT_EQ(parse_duration("5s"), std::chrono::seconds(5));
    for (const char* bad : {"", "d", "30", "0d", "-1d", "1.5d", "30w", "30 d"}) {
        EXPECT_FALSE(parse_duration(bad)) << bad;
    }
}

}  // namespace
}  // namespace druvanta::release
