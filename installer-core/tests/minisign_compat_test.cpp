// The signatures are minisign's own: what Debian's minisign signs the store accepts, and what
// the store's form of a signature holds minisign verifies.

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "druvanta/release_signature.hpp"
#include "temp_dir.hpp"
#include "test_signer.hpp"

namespace druvanta {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::TestSigner;
using testing::write_file;

// The component must be the one asked for in SignatureCheck, and seq=7 is the number read back
// from the accepted signature.
constexpr std::string_view kComment = "druvanta-manifest component=engine/cuda seq=7 expires=2027-01-17T00:00:00Z";

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// number counts from 1 and must not exceed the number of lines. The last line may lack its
// newline: find then gives npos and substr takes the rest.
std::string line(const std::string& text, int number) {
    std::size_t start = 0;
    for (int i = 1; i < number; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(Minisign, ItsSignatureOfAManifestIsAcceptedWithItsPublicKey) {
    const TempDir dir;
    const std::string d = dir.path().string();
    write_file(dir.path() / "manifest.json", R"({"latest":"1.1.0"})");
    // -W makes a key pair without a password, so no prompt holds up the test.
    ASSERT_EQ(run("minisign -G -W -p " + d + "/k.pub -s " + d + "/k.sec"), 0);
    for (const char* legacy : {"", " -l"}) {
        SCOPED_TRACE(*legacy ? "legacy" : "prehashed");
        // Signing writes manifest.json.minisig beside the manifest, so the legacy round replaces
        // the signature of the prehashed one. The single quotes keep the comment, which contains
        // spaces, one shell argument.
        ASSERT_EQ(run("minisign -S" + std::string(legacy) + " -s " + d + "/k.sec -m " + d + "/manifest.json -t '" +
                      std::string(kComment) + "'"),
                  0);
        const std::string pub = read_file(dir.path() / "k.pub");
        const auto key = parse_release_key(line(pub, 2));
        ASSERT_TRUE(key);
        // minisign names the key in the public key's comment by the same number, without
        // leading zeros.
        const std::string id = key_id_text(key->id);
        // The min keeps one digit when there are only zeros: 00AB becomes AB, and 0000 becomes 0.
        EXPECT_EQ(line(pub, 1), "untrusted comment: minisign public key " + id.substr(std::min(id.find_first_not_of('0'), id.size() - 1)));
        const ReleaseKey keys[] = {*key};
        const auto result = check_manifest_signature(read_file(dir.path() / "manifest.json"),
                                                     read_file(dir.path() / "manifest.json.minisig"),
                                                     SignatureCheck{keys, "engine/cuda", {}, std::nullopt});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->seq, 7u);
    }
}

TEST(Minisign, VerifiesTheSignaturesTheStoreReads) {
    const TempDir dir;
    const std::string d = dir.path().string();
    const TestSigner signer(0x42);
    write_file(dir.path() / "manifest.json", R"({"latest":"1.1.0"})");
    write_file(dir.path() / "k.pub", "untrusted comment: test key\n" + signer.public_key_line() + "\n");
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        write_file(dir.path() / "manifest.json.minisig", signer.sign(R"({"latest":"1.1.0"})", kComment, legacy));
        EXPECT_EQ(run("minisign -V -p " + d + "/k.pub -m " + d + "/manifest.json"), 0);
        // One changed digit in the manifest must be enough for minisign to refuse the signature
        // that it has just verified.
        write_file(dir.path() / "manifest.json", R"({"latest":"1.1.1"})");
        EXPECT_NE(run("minisign -V -p " + d + "/k.pub -m " + d + "/manifest.json"), 0);
        // Puts the signed text back, because the next round verifies the same file.
        write_file(dir.path() / "manifest.json", R"({"latest":"1.1.0"})");
    }
}

}  // namespace
}  // namespace druvanta
