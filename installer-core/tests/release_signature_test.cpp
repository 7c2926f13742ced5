/*
 * Tests that a release manifest is accepted with a fitting minisign signature and refused with an
 * exact message otherwise. The ManifestSignature cases sign one fixed manifest with keys made from
 * seed bytes, build a SignatureCheck from the key list, a component and a clock time, and compare
 * the outcome as text, so the wording of each refusal is pinned too. The later cases cover what
 * that check rests on: public key lines, key ids, UTC times, base64, and the per-component record
 * on disk, whose type is the one a check takes as accepted_before.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "druvanta/accepted_manifests.hpp"
#include "druvanta/release_signature.hpp"
#include "minisign_signer.hpp"
#include "temp_dir.hpp"
#include "test_signer.hpp"
#include "verify/minisign_file.hpp"

namespace druvanta {
namespace {

using minisign::encode_base64;
using testing::TestSigner;
using namespace std::chrono_literals;

constexpr std::string_view kManifest = R"({"latest":"0.4.0","versions":{}})";
// The expected messages and the seq replacement below repeat these values, so a change here has to
// be carried over to them.
constexpr std::string_view kComment = "druvanta-manifest component=runtime seq=1766030000 expires=2027-01-17T00:00:00Z";

// Dereferences the parse result without a check, so callers must pass a well-formed time; texts
// meant to fail go to parse_utc_text directly.
std::chrono::sys_seconds at(std::string_view utc) { return *parse_utc_text(utc); }

class ManifestSignature : public ::testing::Test {
protected:
    TestSigner signer{0x11};
    // Must stay declared after signer, because members are initialized in declaration order and
    // this initializer calls signer.key().
    std::vector<ReleaseKey> keys{signer.key()};

    // Reads keys at the time of the call, so a test that adds a key must do so before calling
    // this. The defaults describe a manifest well within its term: the clock stands a month before
    // the expiry in kComment.
    SignatureCheck check(std::string_view component = "runtime",
                         std::chrono::sys_seconds now = at("2026-12-18T12:00:00Z")) const {
        // With nullopt last there is no earlier accepted manifest to compare with; the sequence
        // test fills in accepted_before itself.
        return SignatureCheck{keys, component, now, std::nullopt};
    }
    // Folds success and failure into one string, so a table row can expect either "accepted" or
    // the full error message in the same comparison.
    std::string refusal(std::string_view manifest, std::string_view signature, const SignatureCheck& c) const {
        const auto result = check_manifest_signature(manifest, signature, c);
        return result ? "accepted" : result.error().message();
    }
};

TEST_F(ManifestSignature, AcceptsWhatATrustedKeySignedInBothForms) {
    // Minisign has two signature forms: the legacy one signs the message itself, the prehashed one
    // signs its BLAKE2b-512 hash. Both must lead to the same parsed statement.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const auto result = check_manifest_signature(kManifest, signer.sign(kManifest, kComment, legacy), check());
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->component, "runtime");
        EXPECT_EQ(result->seq, 1766030000u);
        EXPECT_EQ(utc_text(result->expires), "2027-01-17T00:00:00Z");
        EXPECT_EQ(result->key_id, signer.key().id);
    }
}

TEST_F(ManifestSignature, AcceptsTheNextKeyBesideTheCurrentOneAndIgnoresUnknownFields) {
    const TestSigner next(0x22);
    // The second key has to be in the list before check() runs. The signature comes from this key
    // alone, so acceptance shows that the lookup goes beyond the first entry.
    keys.push_back(next.key());
    const std::string comment = std::string(kComment) + " note=hello";
    EXPECT_EQ(refusal(kManifest, next.sign(kManifest, comment), check()), "accepted");
}

TEST_F(ManifestSignature, RefusesWhatItDoesNotVouchFor) {
    const TestSigner stranger(0x5a);
    std::string tampered_comment = signer.sign(kManifest, kComment);
    // The 14 characters are "seq=" and ten digits, replaced by as many, so the file keeps its
    // shape and just the signed value differs. The signature over the manifest still fits; it is
    // the global signature, which also covers the comment, that no longer does.
    tampered_comment.replace(tampered_comment.find("seq=1766030000"), 14, "seq=1766030001");
    const struct {
        const char* name;
        std::string manifest;
        std::string signature;
        SignatureCheck check;
        const char* message;
    } cases[] = {
        {"one byte of the manifest changed", std::string(kManifest) + " ", signer.sign(kManifest, kComment), check(),
         "untrusted manifest: signature does not match"},
        {"trusted comment changed after signing", std::string(kManifest), tampered_comment, check(),
         "untrusted manifest: signature does not match"},
        {"signature of another key with the trusted key's id", std::string(kManifest),
         TestSigner(0x11).sign(kManifest, kComment),
         check(), "untrusted manifest: signature does not match"},
        {"key not compiled in", std::string(kManifest), stranger.sign(kManifest, kComment), check(),
         "untrusted manifest: signed by unknown key 5A5A5A5A5A5A5A5A"},
        {"signed for another component", std::string(kManifest), signer.sign(kManifest, kComment),
         check("engine/cuda"), "untrusted manifest: signed for runtime, not engine/cuda"},
        {"expired beyond the grace day", std::string(kManifest), signer.sign(kManifest, kComment),
         check("runtime", at("2027-01-18T00:00:01Z")),
         "untrusted manifest: expired at 2027-01-17T00:00:00Z (this computer's clock: 2027-01-18T00:00:01Z)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.manifest, c.signature, c.check), c.message);
    }
}

TEST_F(ManifestSignature, TakesAClockThatIsBehindAndTheWholeGraceDay) {
    const std::string signature = signer.sign(kManifest, kComment);
    // A clock decades behind is no reason to refuse: the time is held against the expiry, not
    // against a start of validity.
    EXPECT_EQ(refusal(kManifest, signature, check("runtime", at("1999-01-01T00:00:00Z"))), "accepted");
    // The last accepted second: expiry 2027-01-17T00:00:00Z plus 24 hours is exactly this time.
    // One second later is the refused case in the table above.
    EXPECT_EQ(refusal(kManifest, signature, check("runtime", at("2027-01-18T00:00:00Z"))), "accepted");
}

TEST_F(ManifestSignature, RefusesASequenceLowerThanTheOneAcceptedBeforeUnderAKeyStillTrusted) {
    const std::string signature = signer.sign(kManifest, kComment);
    // Never added to keys, so a record under its id names a key the check does not know.
    const TestSigner retired(0x33);
    // The manifest carries 1766030000. A record of 1766030001 refuses it, while an equal or lower
    // one lets it pass, so fetching the same manifest twice works. The far higher 1999999999 does
    // not count, because its key is not in the list; otherwise a new key could not start from a
    // lower sequence.
    const struct {
        const char* name;
        AcceptedManifest before;
        const char* message;
    } cases[] = {
        {"lower", {1766030001, signer.key().id},
         "untrusted manifest: sequence 1766030000 is older than 1766030001, accepted before"},
        {"the same manifest again", {1766030000, signer.key().id}, "accepted"},
        {"higher", {1766029999, signer.key().id}, "accepted"},
        {"record of a retired key", {1999999999, retired.key().id}, "accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignatureCheck with_record = check();
        with_record.accepted_before = c.before;
        EXPECT_EQ(refusal(kManifest, signature, with_record), c.message);
    }
}

// Files a publisher's mistake or an attacker could serve, each with the reason it names.
TEST_F(ManifestSignature, NamesWhatIsWrongWithAMalformedFile) {
    const std::string good = signer.sign(kManifest, kComment);
    const auto lines = [&] {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = good.find('\n', start)) != std::string::npos; start = end + 1) {
            out.push_back(good.substr(start, end - start));
        }
        return out;
    }();
    const auto file = [](std::string a, std::string b, std::string c, std::string d) {
        return a + "\n" + b + "\n" + c + "\n" + d + "\n";
    };
    const std::string raw = *minisign::decode_base64(lines[1]);
    const auto with_algorithm = [&](std::string algorithm) { return encode_base64(algorithm + raw.substr(2)); };
    // Signs the odd comment properly, so the refusal comes from the statement's contents and not
    // from a signature that does not match.
    const auto signed_comment = [&](std::string comment) { return signer.sign(kManifest, comment); };
    const struct {
        const char* name;
        std::string signature;
        const char* reason;
    } cases[] = {
        {"empty", "", "expected 4 lines, found 0"},
        {"three lines", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", "expected 4 lines, found 3"},
        {"five lines", good + "\n", "expected 4 lines, found 5"},
        {"no untrusted comment", file("comment: x", lines[1], lines[2], lines[3]), "line 1 is not an untrusted comment"},
        {"no trusted comment", file(lines[0], lines[1], "comment: x", lines[3]), "line 3 is not a trusted comment"},
        {"signature not base64", file(lines[0], lines[1].substr(0, 40) + "!" + lines[1].substr(41), lines[2], lines[3]),
         "line 2 is not base64"},
        {"signature unpadded", file(lines[0], lines[1].substr(0, lines[1].size() - 1), lines[2], lines[3]),
         "line 2 is not base64"},
        {"signature short", file(lines[0], encode_base64(raw.substr(0, 73)), lines[2], lines[3]),
         "the signature has 73 bytes, not 74"},
        {"signature long", file(lines[0], encode_base64(raw + "x"), lines[2], lines[3]),
         "the signature has 75 bytes, not 74"},
        {"unknown algorithm", file(lines[0], with_algorithm("EX"), lines[2], lines[3]), "unknown signature algorithm"},
        {"global signature not base64", file(lines[0], lines[1], lines[2], "***"), "line 4 is not base64"},
        {"global signature short", file(lines[0], lines[1], lines[2], encode_base64(std::string(63, 'x'))),
         "the global signature has 63 bytes, not 64"},
        {"comment too long", file(lines[0], lines[1], "trusted comment: " + std::string(1100, 'x'), lines[3]),
         "a comment is longer than 1024 bytes"},
        {"not our statement", signed_comment("timestamp:1766030000 file:manifest.json"),
         "the trusted comment is not a druvanta-manifest statement"},
        {"no component", signed_comment("druvanta-manifest seq=1 expires=2027-01-17T00:00:00Z"),
         "the trusted comment has no component"},
        {"no seq", signed_comment("druvanta-manifest component=runtime expires=2027-01-17T00:00:00Z"),
         "the trusted comment has no seq"},
        {"seq not a number", signed_comment("druvanta-manifest component=runtime seq=-1 expires=2027-01-17T00:00:00Z"),
         "the trusted comment's seq is not a number"},
        {"no expires", signed_comment("druvanta-manifest component=runtime seq=1"), "the trusted comment has no expires"},
        {"expires not UTC", signed_comment("druvanta-manifest component=runtime seq=1 expires=2027-01-17T00:00:00+01:00"),
         "the trusted comment's expires is not a UTC time"},
        {"expires not a date", signed_comment("druvanta-manifest component=runtime seq=1 expires=2027-02-30T00:00:00Z"),
         "the trusted comment's expires is not a UTC time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(kManifest, c.signature, check()),
                  std::string("untrusted manifest: bad signature file: ") + c.reason);
    }
}

TEST_F(ManifestSignature, ReadsFilesWithWindowsLineEndsAndWithoutTheLastOne) {
    std::string crlf;
    for (const char c : signer.sign(kManifest, kComment)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(refusal(kManifest, crlf, check()), "accepted");
    std::string unterminated = signer.sign(kManifest, kComment);
    // Removes the final line feed; what remains still counts as four lines.
    unterminated.pop_back();
    EXPECT_EQ(refusal(kManifest, unterminated, check()), "accepted");
}

TEST(ReleaseKey, ReadsTheLineOfAMinisignPublicKeyFile) {
    const TestSigner signer(0x07);
    const auto key = parse_release_key(signer.public_key_line());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->id, signer.key().id);
    EXPECT_EQ(key->public_key, signer.key().public_key);
    // The raw key starts with the bytes "Ed", 0x45 0x64. Their first twelve bits, 010001 010110,
    // are 17 and 22, which base64 writes as R and W, whatever key id follows.
    EXPECT_TRUE(signer.public_key_line().starts_with("RW"));

    const std::string raw = *minisign::decode_base64(signer.public_key_line());
    // A raw key has 42 bytes: 2 for the algorithm, 8 for the id, 32 for the key. The rows try 41
    // and 43 bytes, and "ED", which marks a prehashed signature and is not valid for a key. The
    // trailing space shows that the caller has to trim the line.
    for (const std::string& line : {std::string(), std::string("RW"), encode_base64("ED" + raw.substr(2)),
                                    encode_base64(raw.substr(0, 41)), encode_base64(raw + "x"),
                                    signer.public_key_line() + " "}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parse_release_key(line));
    }
}

TEST(ReleaseKey, ShowsItsIdAsMinisignDoes) {
    // Eight different bytes, so that the order shows: the id is printed as a little-endian number,
    // last byte first, in upper-case hex.
    const KeyId id{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(key_id_text(id), "EFCDAB8967452301");
}

TEST(UtcText, ReadsAndWritesOnlyTheOneForm) {
    EXPECT_EQ(utc_text(at("2027-01-17T00:00:00Z")), "2027-01-17T00:00:00Z");
    EXPECT_EQ(utc_text(at("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59Z");
    // One day after the epoch is 86400 seconds, which ties the parser to Unix time; a round trip
    // alone would not notice a constant offset.
    EXPECT_EQ(at("1970-01-02T00:00:00Z").time_since_epoch(), std::chrono::seconds(86400));
    // Includes forms that lenient parsers take: hour 24, lower-case letters, a sign in the year
    // and fractions of a second.
    for (const char* text : {"2027-01-17", "2027-01-17T00:00:00", "2027-01-17 00:00:00Z", "2027-13-01T00:00:00Z",
                             "2027-01-17T24:00:00Z", "2027-01-17T00:60:00Z", "2027-01-17t00:00:00z",
                             "+027-01-17T00:00:00Z", "2027-01-17T00:00:00.5Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_utc_text(text));
    }
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
    EXPECT_EQ(minisign::decode_base64("TWFu"), "Man");
    EXPECT_EQ(minisign::decode_base64("TWE="), "Ma");
    EXPECT_EQ(minisign::decode_base64("TQ=="), "M");
    EXPECT_EQ(minisign::decode_base64(""), "");
    // "TR==" and "TWF=" have valid letters and padding but leave unused bits set: R is 010001, and
    // one byte needs just its first two bits, so the other four must be zero as in Q, 010000.
    // Refusing them leaves one text for each byte string.
    for (const char* text : {"TWE", "TQ=", "T===", "TW=u", "TWF=", "TR==", "TW E", "TWFu\n", "=TWE"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(minisign::decode_base64(text));
    }
}

TEST(AcceptedManifests, KeepsOneRecordPerComponentBesideTheComponents) {
    const testing::TempDir root;
    EXPECT_FALSE(read_accepted_manifest(root.path(), "runtime"));
    const AcceptedManifest runtime{1766030000, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    // The largest 64-bit value, to show that the whole range of seq survives writing and reading.
    const AcceptedManifest engine{18446744073709551615u, {1, 1, 1, 1, 1, 1, 1, 2}};
    ASSERT_TRUE(record_accepted_manifest(root.path(), "runtime", runtime));
    ASSERT_TRUE(record_accepted_manifest(root.path(), "engine/cuda", engine));
    // Pins the format on disk: the key id is stored in its printed, reversed form, and the line
    // ends with a line feed.
    EXPECT_EQ(testing::read_file(root.path() / "accepted" / "runtime"), "seq=1766030000 key=EFCDAB8967452301\n");
    const auto read_runtime = read_accepted_manifest(root.path(), "runtime");
    const auto read_engine = read_accepted_manifest(root.path(), "engine/cuda");
    ASSERT_TRUE(read_runtime && read_engine);
    EXPECT_EQ(read_runtime->seq, runtime.seq);
    EXPECT_EQ(read_runtime->key_id, runtime.key_id);
    EXPECT_EQ(read_engine->seq, engine.seq);
    EXPECT_EQ(read_engine->key_id, engine.key_id);
}

TEST(AcceptedManifests, ARecordThatCannotBeReadIsNone) {
    const testing::TempDir root;
    // Missing fields, a seq that is empty, not a number or negative, and a key of 14 digits or
    // with a letter outside hex. Each must read like an absent record instead of yielding a partly
    // filled one.
    for (const char* text : {"", "seq=1", "seq= key=EFCDAB8967452301", "seq=x key=EFCDAB8967452301",
                             "seq=1 key=EFCDAB89674523", "seq=1 key=EFCDAB896745230G", "seq=-1 key=EFCDAB8967452301"}) {
        SCOPED_TRACE(text);
        testing::write_file(root.path() / "accepted" / "runtime", text);
        EXPECT_FALSE(read_accepted_manifest(root.path(), "runtime"));
    }
}

}  // namespace
}  // namespace druvanta
