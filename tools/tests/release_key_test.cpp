// The tool's key and signatures, checked with the client's own signature check.

#include <gtest/gtest.h>

#include "druvanta/release_signature.hpp"
#include "release_key.hpp"
#include "release_test_tree.hpp"

namespace druvanta::release {
namespace {

using testing::file_text;
using testing::put_file;
using testing::TempTree;

constexpr std::string_view kComment = "druvanta-manifest component=runtime seq=7 expires=2027-01-17T00:00:00Z";

TEST(ReleaseKey, EncryptedKeyReopensWithItsPassphraseOnly) {
    const TempTree dir;
    const auto key = SecretKey::generate();
    ASSERT_TRUE(key);
    const auto pem = key->encrypted_pem("correct horse");
    ASSERT_TRUE(pem) << pem.error();
    EXPECT_TRUE(pem->starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
    put_file(dir.path() / "k.key", *pem);

    const auto reopened = SecretKey::load(dir.path() / "k.key", "correct horse");
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->public_key_line(), key->public_key_line());

    const auto wrong = SecretKey::load(dir.path() / "k.key", "correct horses");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "the secret key " + (dir.path() / "k.key").string() +
                                 " does not open with this passphrase (or is not a PKCS#8 PEM key)");
}

TEST(ReleaseKey, PublicKeyIsMinisignsFormAndTheClientReadsIt) {
    const auto key = SecretKey::generate();
    ASSERT_TRUE(key);
    const auto parsed = parse_release_key(key->public_key_line());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->public_key, key->public_key().public_key);
    EXPECT_EQ(parsed->id, key_id_of(key->public_key().public_key));
    EXPECT_EQ(key->public_key_file(), "untrusted comment: minisign public key " + key_id_text(parsed->id) + "\n" +
                                          key->public_key_line() + "\n");
}

TEST(ReleaseKey, SignaturesPassTheClientsCheckAndOnlyForTheirBytes) {
    const auto key = SecretKey::generate();
    const auto other = SecretKey::generate();
    ASSERT_TRUE(key && other);
    const std::string manifest = R"({"latest":"0.4.0"})";
    const std::string signature = key->sign(manifest, kComment, "a test");
    const ReleaseKey keys[] = {key->public_key()};

    const auto checked = check_manifest_signature(manifest, signature, SignatureCheck{keys, "runtime", {}, std::nullopt});
    ASSERT_TRUE(checked) << checked.error().message();
    EXPECT_EQ(checked->seq, 7u);
    EXPECT_EQ(checked->key_id, key->public_key().id);

    const auto changed = check_manifest_signature(manifest + " ", signature, SignatureCheck{keys, "runtime", {}, std::nullopt});
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "untrusted manifest: signature does not match");

    const ReleaseKey other_keys[] = {other->public_key()};
    const auto unknown = check_manifest_signature(manifest, signature, SignatureCheck{other_keys, "runtime", {}, std::nullopt});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "untrusted manifest: signed by unknown key " + key_id_text(key->public_key().id));
}

}  // namespace
}  // namespace druvanta::release
