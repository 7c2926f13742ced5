/*
 * Checks how manifest text becomes a record and how a record yields one artifact. The decoding
 * tests hand JSON to the runtime and engine decoders and compare the decoded fields, or the error
 * text with the line and column it names. The selection tests skip decoding: they build manifests
 * from plain values and ask for an artifact by target, and for engines by runtime version as well.
 * Small helpers turn success or failure into one string, so a table can expect either in the same
 * column.
 */
#include <gtest/gtest.h>

#include "druvanta/manifest.hpp"

namespace druvanta {
namespace {

// Folds the result into one string, so an unexpected success shows up as a readable mismatch
// against the expected message.
std::string decode_error(std::string_view text) {
    const auto decoded = decode_runtime_manifest(text);
    if (decoded) return "decoded";
    return decoded.error().message();
}

std::string engine_decode_error(std::string_view text) {
    const auto decoded = decode_engine_manifest(text);
    if (decoded) return "decoded";
    return decoded.error().message();
}

TEST(ManifestDecoding, ObjectFormWithUnknownKeysAtEveryLevel) {
    // Unknown keys stand at the top (notes, with nested values and a null) and inside the artifact
    // (size, a fraction with an exponent); both must be skipped without disturbing the known
    // fields beside them.
    const auto manifest = decode_runtime_manifest(R"( {"notes": {"deep": [1, {"x": null}]}, "latest": "0.4.1",
        "minimumSupported": "0.3.0", "releaseDate": "2026-12-01",
        "artifacts": [{"target": "runtime-win-x64", "url": "https://h/r.exe", "sha256": "ab", "size": 12.5e3}]} )");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
    EXPECT_EQ(manifest->latest, "0.4.1");
    EXPECT_EQ(manifest->minimum_supported, "0.3.0");
    EXPECT_EQ(manifest->release_date, "2026-12-01");
    ASSERT_EQ(manifest->artifacts.size(), 1u);
    EXPECT_EQ(manifest->artifacts[0].target, "runtime-win-x64");
    EXPECT_EQ(manifest->artifacts[0].url, "https://h/r.exe");
    EXPECT_EQ(manifest->artifacts[0].sha256, "ab");
}

TEST(ManifestDecoding, ArrayFormTakesFieldsInDeclarationOrder) {
    // The first artifact is positional as well, while the second is an object with its keys in
    // reverse order: a nested record may take either form, whatever the outer one uses.
    const auto manifest = decode_engine_manifest(
        R"(["cuda", "1.2.0", "1.0.0", "2026-12-01", [["engine-cuda-win-x64", "https://h/e.zip", "cd", "^0.4"],
           {"runtimeCompat": "^0.3", "sha256": "ef", "url": "https://h/f.zip", "target": "t"}]])");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
    EXPECT_EQ(manifest->engine, "cuda");
    EXPECT_EQ(manifest->latest, "1.2.0");
    ASSERT_EQ(manifest->artifacts.size(), 2u);
    EXPECT_EQ(manifest->artifacts[0].runtime_compat, "^0.4");
    EXPECT_EQ(manifest->artifacts[1].target, "t");
    EXPECT_EQ(manifest->artifacts[1].url, "https://h/f.zip");
    // An empty artifact list decodes, and minimumSupported and releaseDate are taken as plain
    // strings: "1" is no full version and "d" is no date.
    EXPECT_TRUE(decode_runtime_manifest(R"({"latest":"1.0.0","minimumSupported":"1","releaseDate":"d","artifacts":[]})"));
}

TEST(ManifestDecoding, EveryFaultNamesItsLineAndColumn) {
    // Columns count from 1 and point at the character where the fault is known. In the first row
    // null fills columns 56 to 59, so 59 is reported. A missing field shows only at the closing
    // brace, a short array at its closing bracket, and a duplicate key at the closing quote of its
    // second name, column 26. A map in place of a list is refused at its opening brace, column 14.
    const struct { const char* name; const char* text; const char* message; } cases[] = {
        {"null release date", "{\"latest\":\"1.0.0\",\"minimumSupported\":\"1\",\"releaseDate\":null,\"artifacts\":[]}",
         "bad manifest: invalid type: null, expected a string at line 1 column 59"},
        {"missing key", "{\n  \"latest\": \"1.0.0\",\n  \"releaseDate\": \"d\",\n  \"artifacts\": []\n}",
         "bad manifest: missing field `minimumSupported` at line 5 column 1"},
        {"missing artifact key", R"({"latest":"1.0.0","minimumSupported":"1","releaseDate":"d","artifacts":[{"target":"t","url":"u"}]})",
         "bad manifest: missing field `sha256` at line 1 column 96"},
        {"duplicate key", R"({"latest":"1.0.0","latest":"2"})", "bad manifest: duplicate field `latest` at line 1 column 26"},
        {"short array", R"(["1.0.0","1","d"])",
         "bad manifest: invalid length 3, expected struct RuntimeManifest with 4 elements at line 1 column 17"},
        {"short artifact array", R"(["1.0.0","1","d",[["t","u"]]])",
         "bad manifest: invalid length 2, expected struct RuntimeArtifact with 3 elements at line 1 column 27"},
        {"long array", R"(["1.0.0","1","d",[],"extra"])", "bad manifest: trailing characters at line 1 column 27"},
        {"number for string", R"({"latest":4})", "bad manifest: invalid type: integer `4`, expected a string at line 1 column 11"},
        {"object for artifacts", R"({"artifacts":{}})", "bad manifest: invalid type: map, expected a sequence at line 1 column 14"},
        {"string for record", R"("manifest")",
         "bad manifest: invalid type: string \"manifest\", expected struct RuntimeManifest at line 1 column 10"},
        {"boolean for artifact", R"({"artifacts":[true]})",
         "bad manifest: invalid type: boolean `true`, expected struct RuntimeArtifact at line 1 column 18"},
        {"second value", "{\"latest\":\"1.0.0\",\"minimumSupported\":\"1\",\"releaseDate\":\"d\",\"artifacts\":[]}\n {}",
         "bad manifest: trailing characters at line 2 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_error(c.text), c.message);
    }
    // The length in the message is the record's own: an engine manifest has five fields, with
    // engine in front, and its artifact has four, with runtimeCompat last.
    EXPECT_EQ(engine_decode_error(R"(["cuda","1","1","d"])"),
              "bad manifest: invalid length 4, expected struct EngineManifest with 5 elements at line 1 column 20");
    EXPECT_EQ(engine_decode_error(R"(["cuda","1","1","d",[["t","u","s"]]])"),
              "bad manifest: invalid length 3, expected struct EngineArtifact with 4 elements at line 1 column 34");
}

TEST(ManifestDecoding, SyntaxFaultsAndHostileInputEndInBadManifest) {
    const char* texts[] = {"", "   ", "{", "{\"latest\":", "[1,]", "{\"a\":1,}", "nul", "\"\xFF\"", "{\"latest\":\"1\"}x"};
    // Several of these texts break more than one rule, so only the prefix and the presence of a
    // position are checked, not which fault is found first.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(decode_error(text).starts_with("bad manifest: ")) << decode_error(text);
        EXPECT_NE(decode_error(text).find(" at line "), std::string::npos);
    }
    EXPECT_EQ(decode_error(""), "bad manifest: The document is empty at line 1 column 0");
    // The 100000 nested lists sit under a key the decoder skips, so the depth limit must hold for
    // skipped values too; recursing for each bracket without a limit could exhaust the stack. The
    // expected text stops before the column, which leaves the limit's size open.
    const std::string deep = "{\"notes\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_TRUE(decode_error(deep).starts_with("bad manifest: recursion limit exceeded at line 1 column "));
}

// Invalid UTF-8 wherever it stands, even in a value that is skipped, makes the manifest bad:
// nothing is repaired into U+FFFD and then taken for a name.
TEST(ManifestDecoding, TextThatIsNotUtf8IsABadManifest) {
    // Each sequence breaks UTF-8 in its own way. E2 82 lacks the third byte of its character, C0
    // AF spends two bytes on a slash that fits in one, ED A0 80 would be the surrogate U+D800, and
    // F4 90 80 80 would be U+110000, one past the last code point.
    const struct { const char* name; const char* bytes; } sequences[] = {
        {"stray byte", "\xFF"},         {"lone continuation", "\x80"},    {"cut short", "\xE2\x82"},
        {"overlong", "\xC0\xAF"},      {"surrogate", "\xED\xA0\x80"},  {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
    };
    // With these bytes after 0.5.0 the value is no semantic version either; the expected message
    // shows that the encoding is judged first.
    const auto in_latest = [](const std::string& bytes) {
        return R"({"latest":"0.5.0)" + bytes + R"(","minimumSupported":"1","releaseDate":"d","artifacts":[]})";
    };
    const auto in_skipped_value = [](const std::string& bytes) {
        return R"({"notes":")" + bytes + R"(","latest":"0.5.0","minimumSupported":"1","releaseDate":"d","artifacts":[]})";
    };
    const auto in_key = [](const std::string& bytes) {
        return R"({")" + bytes + R"(":1,"latest":"0.5.0","minimumSupported":"1","releaseDate":"d","artifacts":[]})";
    };
    const auto in_artifact_url = [](const std::string& bytes) {
        return R"({"latest":"0.5.0","minimumSupported":"1","releaseDate":"d","artifacts":[{"target":"t","url":"u)" + bytes +
               R"(","sha256":"s"}]})";
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // The column differs with the place of the bytes, so the comparison below ends just before
        // the number.
        for (const std::string& text : {in_latest(sequence.bytes), in_skipped_value(sequence.bytes), in_key(sequence.bytes),
                                        in_artifact_url(sequence.bytes)}) {
            SCOPED_TRACE(text);
            EXPECT_TRUE(decode_error(text).starts_with("bad manifest: Invalid encoding in string at line 1 column "))
                << decode_error(text);
        }
    }
    EXPECT_EQ(decode_error(in_skipped_value("\xE2\x82\xAC")), "decoded");  // a well-formed character passes
}

// The installed runtime is compared as a semantic version when an engine is installed, so a
// runtime manifest must name one; an engine's version is only a name and stays free.
TEST(ManifestDecoding, ARuntimeLatestMustBeASemanticVersion) {
    const auto with_latest = [](const std::string& latest) {
        return R"({"latest":")" + latest + R"(","minimumSupported":"1","releaseDate":"d","artifacts":[]})";
    };
    // The version as printed is passed separately from the version as sent, because a control
    // character such as U+202E appears escaped in the message. The position is added in the loop.
    const auto refused = [](const std::string& shown, const std::string& reason) {
        return "bad manifest: latest version \"" + shown + "\" is not a semantic version: " + reason;
    };
    const struct { const char* name; std::string latest; std::string message; } cases[] = {
        {"plain", "0.4.1", "decoded"},
        {"pre-release and build", "1.0.0-beta.1+build.007", "decoded"},
        {"a word", "banana", refused("banana", "unexpected character 'b' while parsing major version number")},
        {"two numbers", "1.2", refused("1.2", "unexpected end of input while parsing minor version number")},
        {"four numbers", "1.2.3.4", refused("1.2.3.4", "unexpected character '.' after patch version number")},
        {"leading zero", "01.2.3", refused("01.2.3", "invalid leading zero in major version number")},
        {"a v before", "v1.2.3", refused("v1.2.3", "unexpected character 'v' while parsing major version number")},
        {"empty", "", refused("", "empty string, expected a semver version")},
        {"Arabic-Indic digits", "\u0660.\u0665.\u0660",
         refused("\u0660.\u0665.\u0660", "unexpected character '\u0660' while parsing major version number")},
        {"fullwidth digits", "\uFF10.5.0", refused("\uFF10.5.0", "unexpected character '\uFF10' while parsing major version number")},
        {"bidi control first", "\u202E1.2.3",
         refused("\\u{202e}1.2.3", "unexpected character '\\u{202e}' while parsing major version number")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is placed at the closing quote of the value, as a wrong type is.
        const std::size_t closing_quote = std::string_view(R"({"latest":")").size() + c.latest.size() + 1;
        // The text before the value is 11 bytes long, so for 1.2 the closing quote stands at 11 +
        // 3 + 1 = 15. size() counts bytes, and so must the decoder's column: the Arabic-Indic
        // version has 5 characters but 8 bytes, which gives 20.
        const std::string position = " at line 1 column " + std::to_string(closing_quote);
        EXPECT_EQ(decode_error(with_latest(c.latest)), c.message == "decoded" ? c.message : c.message + position);
    }
    EXPECT_EQ(engine_decode_error(R"({"engine":"cuda","latest":"nightly","minimumSupported":"1","releaseDate":"d","artifacts":[]})"),
              "decoded");
}

RuntimeManifest runtime_manifest(std::vector<RuntimeArtifact> artifacts) {
    return {"0.4.1", "0.3.0", "2026-12-01", std::move(artifacts)};
}

EngineManifest engine_manifest(std::vector<EngineArtifact> artifacts) {
    return {"cuda", "1.2.0", "1.0.0", "2026-12-01", std::move(artifacts)};
}

// The parse result is unwrapped without a check, so the text must be a valid semantic version.
Version v(std::string_view text) { return parse_version(text).value(); }

TEST(ArtifactSelection, RuntimeTakesTheFirstExactTarget) {
    // u0 comes first but differs in letter case, so it is no match; u1 and u2 both match and the
    // earlier one wins.
    const auto manifest = runtime_manifest({{"Runtime-Win-x64", "u0", "s"}, {"runtime-win-x64", "u1", "s"},
                                            {"runtime-win-x64", "u2", "s"}});
    EXPECT_EQ(select_runtime_artifact(manifest, "runtime-win-x64").value()->url, "u1");
    EXPECT_EQ(select_runtime_artifact(runtime_manifest({}), "runtime-win-x64").error().message(),
              "no artifact for target \"runtime-win-x64\" in the manifest");
}

TEST(ArtifactSelection, EngineFollowsCompatibilityInListOrder) {
    const std::string t = "engine-cuda-win-x64";
    // ^0.4 admits 0.4.0 but not 0.3.2, which ^0.3 admits. An unparsable requirement under the
    // wanted target ends the search even if a later entry would fit, while "bad!" under another
    // target does no harm. ^0.4 also refuses 0.4.0-beta.1: a pre-release fits only a requirement
    // that names a pre-release of the same three numbers, as >=0.4.0-beta.0 does. A target that is
    // present but incompatible gets a different message from one that is absent.
    const struct {
        const char* name;
        EngineManifest manifest;
        const char* runtime;
        const char* chosen_url_or_message;
    } cases[] = {
        {"second fits 0.3.2", engine_manifest({{t, "a", "s", "^0.4"}, {t, "b", "s", "^0.3"}}), "0.3.2", "b"},
        {"first fits 0.4.0", engine_manifest({{t, "a", "s", "^0.4"}, {t, "b", "s", "^0.3"}}), "0.4.0", "a"},
        {"first of two compatible", engine_manifest({{t, "a", "s", "*"}, {t, "b", "s", "*"}}), "0.4.0", "a"},
        {"unparsable first stops the walk", engine_manifest({{t, "a", "s", "0.3.x.1"}, {t, "b", "s", "^0.3"}}), "0.3.2",
         "bad manifest: bad runtimeCompat: expected comma after patch version number, found '.'"},
        {"other targets only", engine_manifest({{"Engine-CUDA-win-x64", "a", "s", "*"}, {"x", "b", "s", "bad!"}}), "0.3.0",
         "no artifact for target \"engine-cuda-win-x64\" in the manifest"},
        {"none compatible", engine_manifest({{t, "a", "s", "^0.4"}}), "0.3.1",
         "no cuda engine build compatible with runtime 0.3.1 (target \"engine-cuda-win-x64\")"},
        {"canonical runtime in the message", engine_manifest({{t, "a", "s", "^0.4"}}), "0.3.1-rc.1+b7",
         "no cuda engine build compatible with runtime 0.3.1-rc.1+b7 (target \"engine-cuda-win-x64\")"},
        {"pre-release runtime", engine_manifest({{t, "a", "s", "^0.4"}, {t, "b", "s", ">=0.4.0-beta.0"}}), "0.4.0-beta.1", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = select_engine_artifact(c.manifest, t, v(c.runtime));
        // The URL tells which entry was taken, since the competing entries share their target and
        // digest.
        EXPECT_EQ(chosen ? (*chosen)->url : chosen.error().message(), c.chosen_url_or_message);
    }
}

}  // namespace
}  // namespace druvanta
