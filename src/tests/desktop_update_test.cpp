/*
 * Runs the desktop update check against a local release server and follows a setup from signed
 * manifest to the moment it would be started. The fixture publishes a manifest, its signature and
 * a setup in memory, and the check reads them over HTTP and keeps its results in a temporary
 * directory. verified_pending_update then examines that directory again, as does the updater when
 * the window closes. The last test drives the updater with a hand-run main thread and a launcher
 * that only records, so no time passes and no setup runs. Publishing must come before checking,
 * since each check sees what the server holds then.
 */
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "answer.hpp"
#include "desktop_update.hpp"
#include "druvanta/pending_update.hpp"
#include "druvanta/release_signature.hpp"
#include "fakes.hpp"
#include "fixture_server.hpp"
#include "self_updater.hpp"
#include "temp_dir.hpp"
#include "test_signer.hpp"

namespace druvanta {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;

constexpr const char* kManifestPath = "/releases/desktop/latest/manifest.json";

// Takes the parsed value without a test, so it is only for literals known to be valid versions.
Version version(std::string_view text) { return *parse_version(text); }

// The names directly in a directory, sorted; "tmp/" entries as "tmp/NAME".
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    // With an error code a missing directory gives an empty list instead of an exception, so a
    // test may list before anything was stored.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
        // Written with forward slashes on every platform, so expected names such as
        // "accepted/desktop" hold on Windows too.
        names.push_back(fs::relative(entry.path(), dir).generic_string());
    }
    // Directory iteration has no defined order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A release server of signed desktop manifests and setups kept in memory, and an app at 0.3.0
// that keeps its updates in a directory of the test's own.
class DesktopUpdateFixture : public ::testing::Test {
protected:
    // Guards files and requests, which the server's threads use while the test publishes and
    // counts. It is not recursive, so no helper that locks it may be called with it held.
    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<std::string, int> requests;
    // Declared after the mutex and both maps because its handler uses them: members are destroyed
    // in reverse order, so the server goes first.
    FixtureServer server{[this](httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // Counted before the lookup, so a request for a path that is not served counts as
            // well.
            ++requests[req.path];
            const auto it = files.find(req.path);
            if (it == files.end()) { res.status = 404; return; }
            res.set_content(it->second, "application/octet-stream");
        });
    }};
    testing::TempDir temp;
    fs::path updates = temp.path() / "com.druvanta.desktop" / "updates";
    testing::TestSigner signer{0x11};
    // The time every check is given, before the expiry of 2027-01-17 that publish_desktop signs.
    // The result does not depend on the machine's clock.
    std::chrono::sys_seconds now = *parse_utc_text("2026-12-18T12:00:00Z");
    // Goes up by one with each signed manifest, so a later publication carries the higher number,
    // as successive releases would.
    std::uint64_t seq = 1766030000;

    DesktopUpdateSettings settings() {
        DesktopUpdateSettings s;
        s.own_version = version("0.3.0");
        s.release_base_url = server.base();
        // Trusts the fixture's signer alone and takes the time as it is at this call. It shares
        // one directory with the downloads, which is why the listings show "accepted" beside
        // "pending".
        s.trust = ManifestTrust{{signer.key()}, updates, now};
        s.updates = updates;
        s.http.stall_timeout = std::chrono::seconds(5);
        return s;
    }
    void publish(const std::string& path, const std::string& content) {
        std::lock_guard lock(mutex);
        files[path] = content;
    }
    int requests_of(const std::string& path) {
        std::lock_guard lock(mutex);
        return requests[path];
    }
    // Versions of equal length give setups of equal length: those of 0.3.1 and 0.3.2 differ in the
    // last byte alone, which the spoiled setup below makes use of.
    static std::string setup_bytes(std::string_view version) { return "MZ setup of Druvanta " + std::string(version); }
    // Serves a desktop manifest naming version's setup (with digest, by default the setup's own)
    // and signs it with by for component.
    std::string publish_desktop(const std::string& version, std::string digest = {},
                                const testing::TestSigner* by = nullptr, const char* component = "desktop") {
        // The setup is published with its true bytes even when the caller gives a wrong digest, so
        // a mismatch comes from the manifest. The returned path lets a test count how often the
        // setup was fetched.
        const std::string setup = setup_bytes(version);
        const std::string path = "/artifacts/desktop/" + version + "/Druvanta-Setup-" + version + "-x64.exe";
        publish(path, setup);
        if (digest.empty()) digest = testing::sha256_hex(setup);
        const std::string manifest = R"({"latest":")" + version +
                                     R"(","minimumSupported":"0.3.0","releaseDate":"2026-12-18","artifacts":[)"
                                     R"({"target":"desktop-win-x64","url":")" + server.base() + path +
                                     R"(","sha256":")" + digest + R"("}]})";
        publish(kManifestPath, manifest);
        const std::string comment = std::string("druvanta-manifest component=") + component + " seq=" +
                                    std::to_string(seq++) + " expires=2027-01-17T00:00:00Z";
        // The signature's name is derived from the manifest's bytes. Publishing the same version
        // and digest again replaces the signature, while another version's manifest gets a file of
        // its own and older ones stay on the server.
        publish("/releases/signatures/" + signature_file_name(manifest), (by ? *by : signer).sign(manifest, comment));
        return path;
    }
    // Gives the message a failed command would answer with, so the tests compare the text a user
    // would see.
    static std::string text_of(const std::expected<DesktopUpdateCheck, OperationError>& result) {
        return result ? "ok" : Answer::failure(result.error()).message;
    }
};

TEST_F(DesktopUpdateFixture, ANewerVersionIsDownloadedVerifiedAndKeptAsThePendingUpdate) {
    publish_desktop("0.3.1");
    const auto result = check_desktop_update(settings());
    ASSERT_TRUE(result) << text_of(result);
    EXPECT_EQ(result->outcome, DesktopUpdateOutcome::Downloaded);
    EXPECT_EQ(result->version, "0.3.1");
    // The listing is recursive, so "tmp" with nothing below it also shows that no partial download
    // was left there.
    EXPECT_EQ(listing(updates), (std::vector<std::string>{"accepted", "accepted/desktop", "pending", "setup-0.3.1.exe", "tmp"}));
    EXPECT_EQ(testing::read_file(updates / "setup-0.3.1.exe"), setup_bytes("0.3.1"));
    EXPECT_EQ(testing::read_file(updates / "pending"),
              "version=0.3.1 sha256=" + testing::sha256_hex(setup_bytes("0.3.1")) + "\n");

    // Checks the directory afresh, from the record and the file alone, without the result of the
    // download.
    const auto pending = verified_pending_update(updates, version("0.3.0"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version, "0.3.1");
    EXPECT_EQ(pending->setup, updates / "setup-0.3.1.exe");

    // Checked again: already there, nothing fetched a second time.
    const auto again = check_desktop_update(settings());
    ASSERT_TRUE(again) << text_of(again);
    EXPECT_EQ(again->outcome, DesktopUpdateOutcome::AlreadyPending);
    // Still one request after two checks: the second one found the kept setup good and did not
    // fetch it again.
    EXPECT_EQ(requests_of("/artifacts/desktop/0.3.1/Druvanta-Setup-0.3.1-x64.exe"), 1);
}

TEST_F(DesktopUpdateFixture, TheSameOrAnOlderVersionIsLeftAlone) {
    // Version precedence decides, not the text: 0.3.0-rc.1 comes before 0.3.0, and the build part
    // of 0.3.0+build.7 does not count, so that one is equal.
    for (const char* latest : {"0.3.0", "0.2.9", "0.3.0-rc.1", "0.3.0+build.7"}) {
        SCOPED_TRACE(latest);
        const std::string path = publish_desktop(latest);
        const auto result = check_desktop_update(settings());
        ASSERT_TRUE(result) << text_of(result);
        EXPECT_EQ(result->outcome, DesktopUpdateOutcome::UpToDate);
        // The manifest has to be read to learn the version, but the setup it names must not be
        // fetched.
        EXPECT_EQ(requests_of(path), 0);
        EXPECT_FALSE(fs::exists(updates / "pending"));
    }
}

TEST_F(DesktopUpdateFixture, ASetupWhoseDigestDiffersKeepsNothingAndLeavesTheFormerPendingUpdate) {
    publish_desktop("0.3.1");
    ASSERT_TRUE(check_desktop_update(settings()));
    // Has the length and the letters of a real SHA-256 in hex, so it passes as a digest and fails
    // only when compared with the downloaded bytes.
    const std::string wrong(64, 'a');
    publish_desktop("0.3.2", wrong);
    const auto result = check_desktop_update(settings());
    EXPECT_EQ(text_of(result), "checksum mismatch: expected " + wrong + ", got " + testing::sha256_hex(setup_bytes("0.3.2")));
    // The same list as after 0.3.1 alone: the rejected 0.3.2 left no file, not even under "tmp",
    // and did not disturb the older setup.
    EXPECT_EQ(listing(updates), (std::vector<std::string>{"accepted", "accepted/desktop", "pending", "setup-0.3.1.exe", "tmp"}));
    const auto pending = verified_pending_update(updates, version("0.3.0"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version, "0.3.1");
}

TEST_F(DesktopUpdateFixture, AManifestThePublisherDidNotSignIsRefusedBeforeAnythingIsDownloaded) {
    // A valid signer that the settings do not trust. The refusal names its key as 5A repeated,
    // matching the byte given here.
    const testing::TestSigner stranger(0x5a);
    const struct { const char* name; std::function<std::string()> serve; std::string refusal; } cases[] = {
        {"no signature",
         [&] {
             const std::string path = publish_desktop("0.3.1");
             // Locked only after publish_desktop has returned, because that function takes the
             // same mutex and would block for good.
             std::lock_guard lock(mutex);
             // The loop header does not advance the iterator: erasing yields the next entry, and
             // advancing again would skip one.
             for (auto it = files.begin(); it != files.end();) {
                 it = it->first.starts_with("/releases/signatures/") ? files.erase(it) : std::next(it);
             }
             return path;
         },
         "untrusted manifest: no signature"},
        {"key not compiled in", [&] { return publish_desktop("0.3.1", {}, &stranger); },
         "untrusted manifest: signed by unknown key 5A5A5A5A5A5A5A5A"},
        {"signed for the runtime", [&] { return publish_desktop("0.3.1", {}, nullptr, "runtime"); },
         "untrusted manifest: signed for runtime, not desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string setup_path = c.serve();
        const auto result = check_desktop_update(settings());
        // Only the start is compared, as the message may go on with more detail after the reason.
        EXPECT_TRUE(text_of(result).starts_with(c.refusal)) << text_of(result);
        // All cases publish the same path and counts are never reset, so zero here covers the
        // earlier cases too.
        EXPECT_EQ(requests_of(setup_path), 0);
        EXPECT_FALSE(fs::exists(updates / "pending"));
        EXPECT_FALSE(fs::exists(updates / "setup-0.3.1.exe"));
    }
}

TEST_F(DesktopUpdateFixture, ABuildWithoutThePublishersKeysNeverLooks) {
    publish_desktop("0.3.1");
    DesktopUpdateSettings unsigned_build = settings();
    // Changes this copy alone. The release on the server is properly signed, so the outcome is due
    // to the missing keys.
    unsigned_build.trust.keys.clear();
    const auto result = check_desktop_update(unsigned_build);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, DesktopUpdateOutcome::Unsigned);
    // Not even the manifest is asked for when there is no key to check it with.
    EXPECT_EQ(server.request_count(), 0);
}

TEST_F(DesktopUpdateFixture, ANewerReleaseReplacesTheOlderPendingSetup) {
    publish_desktop("0.3.1");
    ASSERT_TRUE(check_desktop_update(settings()));
    publish_desktop("0.3.2");
    const auto result = check_desktop_update(settings());
    ASSERT_TRUE(result) << text_of(result);
    EXPECT_EQ(result->outcome, DesktopUpdateOutcome::Downloaded);
    // Only one setup is kept: that of 0.3.1 is gone once 0.3.2 is recorded as pending.
    EXPECT_EQ(listing(updates), (std::vector<std::string>{"accepted", "accepted/desktop", "pending", "setup-0.3.2.exe", "tmp"}));
    EXPECT_EQ(verified_pending_update(updates, version("0.3.0"))->version, "0.3.2");
}

// A pending setup that no longer is what was verified, or that the app has reached, goes whole.
TEST_F(DesktopUpdateFixture, APendingSetupThatFailsItsCheckIsDeletedNeverAnswered) {
    // Each row spoils a good download in one way, and own is the version the app then claims to
    // have. The changed byte keeps the length, so size alone would not reveal it. The last row
    // spoils nothing: the setup is dropped because the app already has 0.3.1.
    const struct { const char* name; std::function<void()> spoil; std::string own; } cases[] = {
        {"one byte changed", [&] { testing::write_file(updates / "setup-0.3.1.exe", "MZ setup of Druvanta 0.3.2"); }, "0.3.0"},
        {"grown", [&] { testing::write_file(updates / "setup-0.3.1.exe", setup_bytes("0.3.1") + "x"); }, "0.3.0"},
        {"replaced by a link",
         [&] {
             // The target holds the right bytes, so a digest check that followed the link would
             // pass. The refusal has to come from its being a link.
             testing::write_file(temp.path() / "elsewhere.exe", setup_bytes("0.3.1"));
             fs::remove(updates / "setup-0.3.1.exe");
             // Wine cannot make symbolic links: there the case checks a setup that is gone.
             std::error_code unsupported;
             fs::create_symlink(temp.path() / "elsewhere.exe", updates / "setup-0.3.1.exe", unsupported);
             if (unsupported) std::printf("no symbolic link here (%s)\n", unsupported.message().c_str());
         },
         "0.3.0"},
        {"gone", [&] { fs::remove(updates / "setup-0.3.1.exe"); }, "0.3.0"},
        {"record torn", [&] { testing::write_file(updates / "pending", "version=0.3.1 sha256="); }, "0.3.0"},
        {"the app is already at that version", [] {}, "0.3.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with the pending setup deleted, so this check downloads it again
        // and every case starts from a good one.
        publish_desktop("0.3.1");
        ASSERT_TRUE(check_desktop_update(settings()));
        c.spoil();
        EXPECT_FALSE(verified_pending_update(updates, version(c.own)));
        // Looks at the entry itself. A plain exists() follows links and would overlook one left
        // behind with its target gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(updates / "setup-0.3.1.exe")));
        EXPECT_FALSE(fs::exists(updates / "pending"));
        // Deleting the setup must remove the link and not the file behind it. The file stays for
        // the later cases, so they check it as well.
        if (fs::exists(temp.path() / "elsewhere.exe")) {
            EXPECT_EQ(testing::read_file(temp.path() / "elsewhere.exe"), setup_bytes("0.3.1")) << "what the link led to stays";
        }
    }
}

// A main thread run by the test: posted work waits until the test runs it.
class ManualMainThread : public MainThread {
public:
    void post(std::function<void()> work) override {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(work));
        m_posted.notify_all();
    }
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        std::lock_guard lock(m_mutex);
        // Notes the delay and queues the work at once, so a wait of a day can be tested without
        // waiting.
        delays.push_back(delay);
        m_ready.push_back(std::move(work));
        m_posted.notify_all();
    }
    // Runs the oldest posted work, waiting for some to be posted.
    void run_one() {
        std::unique_lock lock(m_mutex);
        // The next work may come from the thread of a running check, so this waits for it, for 30
        // seconds at most, and then fails instead of hanging.
        ASSERT_TRUE(m_posted.wait_for(lock, std::chrono::seconds(30), [&] { return !m_ready.empty(); }));
        auto work = std::move(m_ready.front());
        m_ready.pop_front();
        // Released before the work runs, since the work may post more and would otherwise block on
        // this mutex.
        lock.unlock();
        work();
    }
    std::vector<std::chrono::milliseconds> delays;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_ready;
};

class RecordingLauncher : public SetupLauncher {
public:
    std::expected<fs::path, std::string> updates_directory(std::string_view) override { return fs::path(); }
    std::expected<void, std::string> start_update(const fs::path& setup, const std::function<bool()>& verified) override {
        // Gives a test the moment between the updater's own look and the final one, to change the
        // file there.
        if (before_verify) before_verify();
        // Asks at the last moment and records the setup only on a yes, so an entry in started
        // means the file passed this second check.
        if (!verified()) return std::unexpected("not verified");
        started.push_back(setup);
        return {};
    }
    std::function<void()> before_verify;
    std::vector<fs::path> started;
};

TEST_F(DesktopUpdateFixture, TheWindowChecksLaterAndDailyAndRunsOnlyAVerifiedSetupWhenItCloses) {
    publish_desktop("0.3.1");
    ManualMainThread main_thread;
    RecordingLauncher launcher;
    // Atomic because the check runs on a thread of its own while the test reads the count.
    std::atomic<int> checks{0};
    SelfUpdater updater(settings(), {std::chrono::seconds(30), std::chrono::hours(24)}, [this] { return now; },
                        main_thread, launcher, [&](const DesktopUpdateSettings& s) {
                            ++checks;
                            // The updater must set the clock's time for each check rather than
                            // reuse the one in its settings.
                            EXPECT_EQ(s.trust.now.time_since_epoch().count(), now.time_since_epoch().count());
                            return check_desktop_update(s);
                        });
    updater.start();
    EXPECT_EQ(checks, 0) << "nothing checked before the delay";
    EXPECT_EQ(main_thread.delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)}));
    main_thread.run_one();  // the first check starts on its own thread
    // Waits until the check's thread has posted its end, so the count read next is settled.
    main_thread.run_one();  // it ended: the next one is scheduled a day later
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(main_thread.delays.back(), std::chrono::hours(24));

    // Changed between the close's first look and the start: refused at the last look.
    launcher.before_verify = [&] { testing::write_file(updates / "setup-0.3.1.exe", "tampered"); };
    // The file is still good when the close begins, so the updater reaches the launcher and is
    // turned away only by the repeated check.
    updater.on_window_closed();
    EXPECT_TRUE(launcher.started.empty());

    // Downloaded again, untouched: started.
    launcher.before_verify = {};
    // The altered file has to give way to a fresh download here, or the next close would have
    // nothing to start.
    ASSERT_TRUE(check_desktop_update(settings()));
    updater.on_window_closed();
    EXPECT_EQ(launcher.started, (std::vector<fs::path>{updates / "setup-0.3.1.exe"}));

    // Tampered while waiting: deleted at the close, never started.
    launcher.started.clear();
    testing::write_file(updates / "setup-0.3.1.exe", "tampered");
    updater.on_window_closed();
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_FALSE(fs::exists(updates / "setup-0.3.1.exe"));
}

}  // namespace
}  // namespace druvanta
