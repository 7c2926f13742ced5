// verify URL: a release server served from a tree over HTTP (--allow-http), looked at through
// the client's own HTTP client: a good server, then servers missing or changing one thing each.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "release_test_tree.hpp"
#include "signing.hpp"
#include "verify_served.hpp"
#include "version_manifest.hpp"

namespace druvanta::release {
namespace {

using namespace std::chrono_literals;
using testing::put_file;
using testing::TempTree;

constexpr std::chrono::sys_seconds kNow{std::chrono::seconds(1'800'000'000)};

// The tree as a static host serves it, on 127.0.0.1 and a port the system chose.
class TreeServer {
public:
    explicit TreeServer(const fs::path& tree) {
        m_server.set_mount_point("/", tree.string());
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~TreeServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

class VerifyServed : public ::testing::Test {
protected:
    TempTree tree;
    TreeServer server{tree.path()};
    SecretKey key = *SecretKey::generate();
    std::vector<ReleaseKey> keys{key.public_key()};

    // Adds and publishes a version with one artifact, as add and publish do.
    std::string publish(Component component, std::string_view version, std::chrono::seconds valid_for = 30 * 24h) {
        const std::string target = component_targets(component).front().data();
        const std::string file = component == Component::Runtime ? "druvanta-runtime"
                                 : component == Component::Cuda  ? "engine.zip"
                                                                 : "Druvanta-Setup-" + std::string(version) + "-x64.exe";
        const std::string bytes = "the build of " + std::string(version);
        put_file(artifact_dir(tree.path(), component, version) / file, bytes);
        const std::string text = manifest_text(
            component, ManifestFields{std::string(version), std::string(version), "2026-12-18",
                                      {{target, artifact_url(server.base(), component, version, file),
                                        "0000000000000000000000000000000000000000000000000000000000000000",
                                        component == Component::Cuda ? "^0.4" : ""}}});
        put_file(version_manifest_path(tree.path(), component, version), text);
        const auto signed_into = sign_into_tree(tree.path(), key,
                                                SigningRequest{component, text, version, valid_for, std::nullopt, kNow, true});
        EXPECT_TRUE(signed_into) << signed_into.error();
        return text;
    }

    std::expected<std::vector<ComponentVerdict>, std::string> verify(bool allow_http = true) {
        return verify_served(ServedCheck{server.base(), keys, allow_http, {}, kNow});
    }
};

TEST_F(VerifyServed, GoodServerGivesTheAccountOfEachComponent) {
    publish(Component::Runtime, "0.4.0");
    publish(Component::Cuda, "1.0.0");
    publish(Component::Desktop, "0.3.1");
    const auto verdicts = verify();
    ASSERT_TRUE(verdicts) << verdicts.error();
    ASSERT_EQ(verdicts->size(), 3u);
    const std::string account_end = ", expires " + utc_text(kNow + 30 * 24h);
    for (const auto& verdict : *verdicts) {
        ASSERT_TRUE(verdict.account) << verdict.account.error();
        EXPECT_TRUE(verdict.warnings.empty());
        EXPECT_TRUE(verdict.account->ends_with(account_end)) << *verdict.account;
    }
    EXPECT_TRUE((*verdicts)[0].account->starts_with("0.4.0: good signature by key " + key_id_text(key.public_key().id)));
    EXPECT_TRUE((*verdicts)[1].account->starts_with("1.0.0: good signature by key "));
    EXPECT_EQ((*verdicts)[2].component, Component::Desktop);
    EXPECT_TRUE((*verdicts)[2].account->starts_with("0.3.1: good signature by key "));
}

TEST_F(VerifyServed, WhatTheServerLacksOrChangedFailsTheComponentWithTheClientsText) {
    const std::string manifest = publish(Component::Runtime, "0.4.0");
    const fs::path signature = signatures_dir(tree.path()) / signature_file_name(manifest);
    const fs::path artifact = artifact_dir(tree.path(), Component::Runtime, "0.4.0") / "druvanta-runtime";
    const fs::path version_manifest = version_manifest_path(tree.path(), Component::Runtime, "0.4.0");
    const std::string base = server.base();
    const struct {
        std::string name;
        fs::path file;
        std::optional<std::string> replacement;  // none: removed
        std::string failure;
    } cases[] = {
        {"signature missing", signature, std::nullopt,
         "untrusted manifest: no signature (HTTP status client error (404 Not Found) for url (" + base +
             "/releases/signatures/" + signature_file_name(manifest) + "))"},
        {"signature over other bytes", signature, key.sign("other bytes", "druvanta-manifest component=runtime seq=1900000000 expires=2099-01-01T00:00:00Z", "x"),
         "untrusted manifest: signature does not match"},
        {"artifact missing", artifact, std::nullopt,
         "artifact runtime-linux-x64: HTTP status client error (404 Not Found) for url (" + base +
             "/artifacts/runtime/0.4.0/druvanta-runtime)"},
        {"version manifest missing", version_manifest, std::nullopt,
         "the manifest of 0.4.0: HTTP status client error (404 Not Found) for url (" + base +
             "/releases/runtime/0.4.0/manifest.json)"},
        {"version manifest differs", version_manifest, manifest + " ",
         "latest/manifest.json differs from the manifest of 0.4.0 at " + base + "/releases/runtime/0.4.0/manifest.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kept = testing::file_text(c.file);
        if (c.replacement) {
            put_file(c.file, *c.replacement);
        } else {
            fs::remove(c.file);
        }
        const auto verdicts = verify();
        ASSERT_TRUE(verdicts) << verdicts.error();
        ASSERT_EQ(verdicts->size(), 1u) << "the engine is not published";
        ASSERT_FALSE((*verdicts)[0].account) << *(*verdicts)[0].account;
        EXPECT_EQ((*verdicts)[0].account.error(), c.failure);
        put_file(c.file, kept);
    }
    const auto restored = verify();
    ASSERT_TRUE(restored && restored->size() == 1 && (*restored)[0].account) << "the server restored is good again";
}

TEST_F(VerifyServed, KeyNotTrustedIsRefused) {
    publish(Component::Runtime, "0.4.0");
    const SecretKey other = *SecretKey::generate();
    keys = {other.public_key()};
    const auto verdicts = verify();
    ASSERT_TRUE(verdicts && verdicts->size() == 1);
    EXPECT_EQ((*verdicts)[0].account.error(),
              "untrusted manifest: signed by unknown key " + key_id_text(key.public_key().id));
}

TEST_F(VerifyServed, WarnsOfASignatureThatExpiresWithinAWeekAndOfAStraySignatureBesideLatest) {
    publish(Component::Runtime, "0.4.0", 3 * 24h);
    put_file(latest_manifest_path(tree.path(), Component::Runtime).string() + ".minisig", "stale");
    const auto verdicts = verify();
    ASSERT_TRUE(verdicts && verdicts->size() == 1 && (*verdicts)[0].account);
    EXPECT_EQ((*verdicts)[0].warnings,
              (std::vector<std::string>{"latest/manifest.json.minisig is not the signature the client fetches",
                                        "the signature expires at " + utc_text(kNow + 3 * 24h) +
                                            ", in less than 7 days: run druvanta-release resign"}));
}

TEST_F(VerifyServed, NothingPublishedAndHttpWithoutPermission) {
    const auto nothing = verify();
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_TRUE(nothing->empty());
    EXPECT_EQ(verify(false).error(), "base URL " + server.base() + " is not https (--allow-http permits http for tests)");
}

}  // namespace
}  // namespace druvanta::release
