// What the tool refuses to write: every manifest passes the client's decoder and the tree's
// rules before it is written or signed.

#include <gtest/gtest.h>

#include "druvanta/manifest.hpp"
#include "druvanta/release_signature.hpp"
#include "release_test_tree.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {
namespace {

using testing::put_file;
using testing::TempTree;

constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";  // of "test"

class ReleaseManifest : public ::testing::Test {
protected:
    TempTree tree;

    std::string engine_manifest(std::string_view compat, std::string_view url = {}) const {
        const std::string at = url.empty() ? artifact_url("https://r.example", Component::Cuda, "1.0.0", "engine.zip") : std::string(url);
        return manifest_text(Component::Cuda, {"1.0.0", "1.0.0", "2026-12-18",
                                               {{"engine-cuda-linux-x64", at, std::string(kDigest), std::string(compat)}}});
    }
    // A runtime version counts as published once a signature for its manifest's bytes exists.
    void publish_runtime(std::string_view version) {
        const std::string manifest = manifest_text(Component::Runtime, {std::string(version), std::string(version), "2026-12-18", {}});
        put_file(version_manifest_path(tree.path(), Component::Runtime, version), manifest);
        put_file(signatures_dir(tree.path()) / signature_file_name(manifest), "signature");
    }
};

TEST_F(ReleaseManifest, WrittenManifestsDecodeWithTheClientsDecoder) {
    const std::string runtime = manifest_text(
        Component::Runtime,
        {"0.4.0", "0.3.0", "2026-12-18",
         {{"runtime-linux-x64", artifact_url("https://r.example", Component::Runtime, "0.4.0", "rt"), std::string(kDigest), ""}}});
    const auto decoded = decode_runtime_manifest(runtime);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->latest, "0.4.0");
    EXPECT_EQ(decoded->minimum_supported, "0.3.0");
    ASSERT_EQ(decoded->artifacts.size(), 1u);
    EXPECT_EQ(decoded->artifacts[0].url, "https://r.example/artifacts/runtime/0.4.0/rt");

    const std::string desktop = manifest_text(
        Component::Desktop,
        {"0.3.1", "0.3.0", "2026-12-18",
         {{"desktop-win-x64", artifact_url("https://r.example", Component::Desktop, "0.3.1", "Druvanta-Setup-0.3.1-x64.exe"),
           std::string(kDigest), ""}}});
    const auto decoded_desktop = decode_runtime_manifest(desktop);
    ASSERT_TRUE(decoded_desktop) << decoded_desktop.error().message();
    EXPECT_EQ(decoded_desktop->artifacts.at(0).url, "https://r.example/artifacts/desktop/0.3.1/Druvanta-Setup-0.3.1-x64.exe");
    EXPECT_EQ(desktop.find("runtimeCompat"), std::string::npos);

    const auto engine = decode_engine_manifest(engine_manifest("^0.4"));
    ASSERT_TRUE(engine) << engine.error().message();
    EXPECT_EQ(engine->engine, "cuda");
    EXPECT_EQ(engine->artifacts.at(0).runtime_compat, "^0.4");
}

TEST_F(ReleaseManifest, ArtifactUrlsEncodeTheVersionAndFileName) {
    EXPECT_EQ(artifact_url("https://r.example/base", Component::Cuda, "1.0.0+build.5", "engine cuda.zip"),
              "https://r.example/base/artifacts/engines/cuda/1.0.0%2Bbuild.5/engine%20cuda.zip");
}

TEST_F(ReleaseManifest, VersionsMustBeDirectoryNamesAndSemanticVersions) {
    const struct { std::string_view version; std::string_view refusal; } cases[] = {
        {"0.4.0", ""},
        {"1.0.0-beta.1+build.7", ""},
        {"0.4.0.", "bad manifest: version \"0.4.0.\" cannot be used as a directory name"},
        {"con", "bad manifest: version \"con\" cannot be used as a directory name"},
        {"..", "bad manifest: version \"..\" cannot be used as a directory name"},
        {"latest", "version \"latest\" is not a semantic version: unexpected character 'l' while parsing major version number"},
        {"0.4", "version \"0.4\" is not a semantic version: unexpected end of input while parsing minor version number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const auto checked = check_version_text(c.version);
        EXPECT_EQ(checked ? "" : checked.error(), c.refusal);
    }
}

TEST_F(ReleaseManifest, BaseUrlMustBeHttpsUnlessAllowed) {
    EXPECT_EQ(check_base_url("https://r.example//", false).value_or("refused"), "https://r.example");
    EXPECT_EQ(check_base_url("http://127.0.0.1:8080", true).value_or("refused"), "http://127.0.0.1:8080");
    EXPECT_EQ(check_base_url("http://r.example", false).error(),
              "base URL http://r.example is not https (--allow-http permits http for tests)");
    EXPECT_EQ(check_base_url("ftp://r.example", true).error(),
              "base URL ftp://r.example is not https (--allow-http permits http for tests)");
    EXPECT_EQ(check_base_url("https://r.example/?x=1", false).error(),
              "base URL https://r.example/?x=1 has a query, a fragment or white space");
}

TEST_F(ReleaseManifest, ArtifactArgumentsAreRefusedWithTheirReason) {
    put_file(tree.path() / "engine.zip", "zip");
    const std::string file = (tree.path() / "engine.zip").string();
    const struct { std::string argument; Component component; std::string refusal; } cases[] = {
        {"runtime-linux-x64=" + file, Component::Runtime, ""},
        {"engine-cuda-win-x64=" + file + ":>=0.3, <0.5", Component::Cuda, ""},
        {"runtime-linux-x64", Component::Runtime, "--artifact runtime-linux-x64: expected TARGET=FILE"},
        {"engine-cuda-linux-x64=" + file, Component::Cuda,
         "--artifact engine-cuda-linux-x64=" + file +
             ": an engine artifact needs the runtime versions it works with (TARGET=FILE:REQUIREMENT, e.g. ^0.4)"},
        {"runtime-mac-arm64=" + file, Component::Runtime,
         "unknown target \"runtime-mac-arm64\" for runtime (known: runtime-linux-x64, runtime-win-x64)"},
        {"engine-cuda-linux-x64=" + file + "-missing:^0.4", Component::Cuda,
         "artifact " + file + "-missing is not a readable file"},
        {"runtime-linux-x64=" + (tree.path() / ".hidden").string(), Component::Runtime,
         "artifact file name \".hidden\": use letters, digits and . _ - + only, not starting with a dot"},
        // The desktop app's setup: the runtime's form, a target of its own, Windows only.
        {"desktop-win-x64=" + file, Component::Desktop, ""},
        {"runtime-win-x64=" + file, Component::Desktop, "unknown target \"runtime-win-x64\" for desktop (known: desktop-win-x64)"},
        {"desktop-win-x64=" + file, Component::Runtime,
         "unknown target \"desktop-win-x64\" for runtime (known: runtime-linux-x64, runtime-win-x64)"},
        // No runtimeCompat: a colon is part of the file's name, which no host keeps as it is.
        {"desktop-win-x64=" + file + ":^0.4", Component::Desktop,
         "artifact file name \"engine.zip:^0.4\": use letters, digits and . _ - + only, not starting with a dot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto parsed = parse_artifact_argument(c.argument, c.component);
        EXPECT_EQ(parsed ? "" : parsed.error(), c.refusal);
    }
}

TEST_F(ReleaseManifest, EngineCompatibilityMustParseAndFitAPublishedRuntime) {
    EXPECT_EQ(check_runtime_compat(tree.path(), "engine-cuda-linux-x64", "^0.4").error(),
              "runtimeCompat \"^0.4\" of engine-cuda-linux-x64: no published runtime satisfies it (published: none)");
    publish_runtime("0.3.2");
    // Added but not signed: not published.
    put_file(version_manifest_path(tree.path(), Component::Runtime, "0.4.0"),
             manifest_text(Component::Runtime, {"0.4.0", "0.4.0", "2026-12-18", {}}));
    EXPECT_EQ(check_runtime_compat(tree.path(), "engine-cuda-linux-x64", "^0.4").error(),
              "runtimeCompat \"^0.4\" of engine-cuda-linux-x64: no published runtime satisfies it (published: 0.3.2)");
    EXPECT_TRUE(check_runtime_compat(tree.path(), "engine-cuda-linux-x64", ">=0.3.0, <0.5.0"));
    EXPECT_EQ(check_runtime_compat(tree.path(), "engine-cuda-linux-x64", "0.3.x.1").error(),
              "runtimeCompat \"0.3.x.1\" of engine-cuda-linux-x64 does not parse: expected comma after patch version number, found '.'");
}

TEST_F(ReleaseManifest, ContentChecksRefuseWhatTheClientWouldNot) {
    publish_runtime("0.4.1");
    const ManifestCheck check{tree.path(), Component::Cuda, "1.0.0", false};
    const std::string good = engine_manifest("^0.4");
    std::string bad_digest = good;
    bad_digest.replace(bad_digest.find(kDigest), 64, std::string(64, 'A'));
    const struct { std::string name; std::string manifest; std::string refusal; } cases[] = {
        {"good", good, ""},
        {"not json", "{\"engine\":\"cuda\",", "the client would refuse this manifest: bad manifest: "},
        {"missing field", R"({"engine":"cuda","latest":"1.0.0","minimumSupported":"1.0.0","artifacts":[]})",
         "the client would refuse this manifest: bad manifest: missing field `releaseDate` at line 1 column 76"},
        {"other version", manifest_text(Component::Cuda, {"1.0.1", "1.0.0", "2026-12-18", {}}),
         "the manifest names version \"1.0.1\", not \"1.0.0\""},
        {"no artifacts", manifest_text(Component::Cuda, {"1.0.0", "1.0.0", "2026-12-18", {}}), "the manifest lists no artifacts"},
        {"http", engine_manifest("^0.4", "http://r.example/artifacts/engines/cuda/1.0.0/engine.zip"),
         "artifact URL http://r.example/artifacts/engines/cuda/1.0.0/engine.zip is not https (--allow-http permits http for tests)"},
        {"outside the version", engine_manifest("^0.4", "https://r.example/artifacts/engines/cuda/1.1.0/engine.zip"),
         "artifact URL https://r.example/artifacts/engines/cuda/1.1.0/engine.zip is not under this version's path /artifacts/engines/cuda/1.0.0/"},
        {"digest", bad_digest, "the sha256 of https://r.example/artifacts/engines/cuda/1.0.0/engine.zip is not 64 lower-case hex digits"},
        {"unserved compat", engine_manifest("^0.5"),
         "runtimeCompat \"^0.5\" of engine-cuda-linux-x64: no published runtime satisfies it (published: 0.4.1)"},
        {"too large", good + std::string(kManifestLimit, ' '),
         "the manifest has " + std::to_string(good.size() + kManifestLimit) + " bytes; the client reads at most 1048576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_manifest_content(c.manifest, check);
        const std::string refusal = checked ? "" : checked.error();
        if (c.name == "not json") {
            EXPECT_TRUE(refusal.starts_with(c.refusal)) << refusal;
        } else {
            EXPECT_EQ(refusal, c.refusal);
        }
    }
}

TEST_F(ReleaseManifest, PublishedManifestLooksAtRequirementsOnlyForTheirForm) {
    // After prune removed the runtimes an engine was published for, verify and resign still take it.
    const ManifestCheck again{tree.path(), Component::Cuda, "1.0.0", false, false};
    EXPECT_TRUE(check_manifest_content(engine_manifest("^0.5"), again));
    EXPECT_EQ(check_manifest_content(engine_manifest("0.3.x.1"), again).error(),
              "runtimeCompat \"0.3.x.1\" of engine-cuda-linux-x64 does not parse: expected comma after patch version number, found '.'");
}

TEST_F(ReleaseManifest, ArtifactFilesMustHaveTheManifestsDigest) {
    publish_runtime("0.4.1");
    const ManifestCheck check{tree.path(), Component::Cuda, "1.0.0", false};
    const std::string manifest = engine_manifest("^0.4");
    const auto file = artifact_dir(tree.path(), Component::Cuda, "1.0.0") / "engine.zip";
    EXPECT_EQ(check_artifact_files(manifest, check).error(), "artifact " + file.string() + ": cannot read " + file.string() +
                                                                 ": No such file or directory");
    put_file(file, "test");
    EXPECT_TRUE(check_artifact_files(manifest, check));
    put_file(file, "tesT");
    EXPECT_EQ(check_artifact_files(manifest, check).error(),
              "artifact " + file.string() +
                  " has SHA-256 db60c4e56ed9727f556307e104a2a47b33b9aaed36e87ac5090b5dfc1bf914f2, the manifest says " +
                  std::string(kDigest));
}

}  // namespace
}  // namespace druvanta::release
