// A directory the store made, replaced by a link: by its user (a tmp/ put on another disk) or by
// another process between two of the store's steps. Whatever the link points to, the store never
// writes, changes or removes anything there: a canary directory beside the install root stays
// byte for byte and mode for mode as it was. Links are POSIX here (Wine makes none).
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "druvanta/install.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/store_steps.hpp"
#include "fakes.hpp"
#include "system_error_text.hpp"
#include "temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace druvanta {
namespace {

using testing::read_file;

const Platform kWindows = Platform::windows_x64();
const std::string kTarget = "engine-cuda-win-x64";

// Serves the test's bodies and runs a step of the test's own when the store fetches: by then the
// store has made its directories (tmp/, the staging directory, the versions), and the download
// and the unpack are still to come; the moment another process could swap one of them.
class HookedFetcher : public ArtifactFetcher {
public:
    testing::MemoryFetcher bodies;
    std::function<void()> on_fetch;

    Result<std::unique_ptr<FetchedBody>> fetch(const std::string& url) override {
        if (on_fetch) std::exchange(on_fetch, nullptr)();
        return bodies.fetch(url);
    }
};

// Runs a step of the test's own when the download is complete and about to be verified: the
// moment another process could swap tmp/ before the archive is read back.
class HookedSink : public testing::RecordingSink {
public:
    std::function<void()> on_verify;

    void emit(ProgressEvent event) noexcept override {
        if (event.phase == ProgressPhase::Verify && on_verify) std::exchange(on_verify, nullptr)();
        RecordingSink::emit(std::move(event));
    }
};

enum class Unpack { Streamed, FromTheFile };

class LinkSwap : public testing::HomeFixture {
public:  // the cases' own steps call the helpers
    HookedFetcher fetcher;
    HookedSink sink;
    const fs::path canary = home.path() / "canary";
    const fs::path cuda = engine_dir(root, "cuda");
    std::map<std::string, std::string> canary_before;

    void SetUp() override {
        testing::make_canary(canary);
        canary_before = testing::tree_snapshot(canary);
    }

    static std::string worker(const std::string& version) { return "worker " + version; }
    static std::string runtime_binary(const std::string& version) { return "runtime " + version; }

    // The same content for a version whichever way it is packed; a data descriptor makes the
    // store unpack the archive again from the downloaded file.
    static std::string engine_archive(const std::string& version, Unpack unpack) {
        const std::uint16_t flags = unpack == Unpack::FromTheFile ? 8 : 0;
        return testing::raw_zip({{kTarget + "/" + kTarget + ".exe", worker(version), 0, flags, {}, 3, 0100755},
                                 {"lib/data.bin", std::string(3000, 'd'), 0, flags}});
    }

    // As the application runs an operation: the tree held, then the store's step.
    Result<std::string> install_engine(const std::string& version, Unpack unpack = Unpack::Streamed) {
        const std::string archive = engine_archive(version, unpack);
        const std::string url = "https://h/e-" + version + ".zip";
        fetcher.bodies.serve_bytes(url, archive);
        const EngineManifest manifest{"cuda", version, "1.0.0", "2026-12-01",
                                      {{kTarget, url, testing::sha256_hex(archive), "^0.4"}}};
        DRUVANTA_TRY_ASSIGN(const HeldTree held, hold_install_tree(root, MissingRoot::Create, kWindows, {}));
        return install_engine_build(root, fetcher, "cuda", manifest, parse_version("0.4.1").value(), kTarget,
                                    ProgressReporter("install_engine", "cuda", sink));
    }

    Result<std::string> install_runtime(const std::string& version) {
        const std::string url = "https://h/r-" + version;
        fetcher.bodies.serve_bytes(url, runtime_binary(version));
        const RuntimeManifest manifest{version, "0.3.0", "2026-12-01",
                                       {{"runtime-win-x64", url, testing::sha256_hex(runtime_binary(version))}}};
        DRUVANTA_TRY_ASSIGN(const HeldTree held, hold_install_tree(root, MissingRoot::Create, kWindows, {}));
        return install_runtime_build(root, fetcher, manifest, "runtime-win-x64",
                                     ProgressReporter("install_runtime", "runtime", sink), kWindows);
    }

    Result<std::string> roll_back_engine() {
        DRUVANTA_TRY_ASSIGN(const HeldTree held, hold_install_tree(root, MissingRoot::LeaveAlone, kWindows, {}));
        return roll_back_component(root, Component::CudaEngine);
    }

    Result<void> remove_engine() {
        DRUVANTA_TRY_ASSIGN(const HeldTree held, hold_install_tree(root, MissingRoot::LeaveAlone, kWindows, {}));
        return remove_installed(root, Component::CudaEngine);
    }

    // What another process does: the directory at relative goes aside, a link to the canary
    // takes its name.
    void swap_for_link(const fs::path& relative) const {
        const fs::path at = root / relative;
        fs::create_directories(at.parent_path());
        if (fs::exists(fs::symlink_status(at))) fs::rename(at, fs::path(at) += ".aside");
        fs::create_directory_symlink(canary, at);
    }

    // Whether a file below directory holds content.
    static bool holds_file_with(const fs::path& directory, const std::string& content) {
        for (const auto& entry : fs::recursive_directory_iterator(directory)) {
            if (!entry.is_symlink() && entry.is_regular_file() && read_file(entry.path()) == content) {
                return true;
            }
        }
        return false;
    }

    // Every version a marker names is a real directory (no link) with that version's content.
    void expect_markers_name_installed_versions() const {
        for (const char* marker : {"active", "previous"}) {
            SCOPED_TRACE(marker);
            if (const auto version = read_marker(cuda, marker)) {
                const fs::path directory = version_dir(cuda, *version);
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(directory))) << *version;
                EXPECT_EQ(read_file(directory / kTarget / (kTarget + ".exe")), worker(*version));
            }
            if (const auto version = read_marker(runtime_dir(root), marker)) {
                const fs::path directory = version_dir(runtime_dir(root), *version);
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(directory))) << *version;
                EXPECT_EQ(read_file(directory / "druvanta-runtime.exe"), runtime_binary(*version));
            }
        }
    }
};

TEST_F(LinkSwap, ATmpMadeALinkIsRemovedAsALinkAndWhatItPointsToStays) {
    const struct {
        const char* name;
        std::function<bool(LinkSwap&)> run;
    } cases[] = {
        {"install_engine", [](LinkSwap& t) { return t.install_engine("1.2.0").has_value(); }},
        {"install_runtime", [](LinkSwap& t) { return t.install_runtime("0.5.0").has_value(); }},
        {"rollback_engine", [](LinkSwap& t) { return t.roll_back_engine().has_value(); }},
        {"remove_engine", [](LinkSwap& t) { return t.remove_engine().has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        ASSERT_TRUE(install_engine("1.0.0"));
        ASSERT_TRUE(install_engine("1.1.0"));
        fs::remove_all(root / "tmp");
        fs::create_directory_symlink(canary, root / "tmp");

        EXPECT_TRUE(c.run(*this));
        EXPECT_EQ(testing::tree_snapshot(canary), canary_before);
        EXPECT_FALSE(fs::is_symlink(root / "tmp"));
        expect_markers_name_installed_versions();
    }
}

// Each directory, swapped for a link between its creation and the steps that write below it.
// The install either fails with the step's own error or replaces the link as a whole; nothing
// is written through it.
TEST_F(LinkSwap, ADirectorySwappedForALinkDuringAnInstallLeadsNothingOutside) {
    const std::string too_many_links = testing::io_error_text(ELOOP, 0);
    const std::string staging_replaced = "io error: engine-cuda-1.2.0.staging was replaced during the install";
    const struct {
        const char* swapped;
        std::function<Result<std::string>(LinkSwap&)> install;
        std::string error;  // empty: the install succeeds
    } cases[] = {
        // The archive is read back from the file the download wrote, never by its name; the
        // staging directory, gone aside with tmp/, is then found replaced.
        {"tmp", [](LinkSwap& t) { return t.install_engine("1.2.0"); }, staging_replaced},
        {"tmp/engine-cuda-1.2.0.staging", [](LinkSwap& t) { return t.install_engine("1.2.0"); }, staging_replaced},
        {"tmp/engine-cuda-1.2.0.staging", [](LinkSwap& t) { return t.install_engine("1.2.0", Unpack::FromTheFile); },
         staging_replaced},
        {"engine", [](LinkSwap& t) { return t.install_engine("1.2.0"); }, too_many_links},
        {"engine/cuda", [](LinkSwap& t) { return t.install_engine("1.2.0"); }, too_many_links},
        {"engine/cuda/versions", [](LinkSwap& t) { return t.install_engine("1.2.0"); }, too_many_links},
        // The version directory is replaced whole by the staged one; the link goes as a link.
        {"engine/cuda/versions/1.1.0", [](LinkSwap& t) { return t.install_engine("1.1.0"); }, ""},
        {"tmp", [](LinkSwap& t) { return t.install_runtime("0.5.0"); }, too_many_links},
        {"runtime", [](LinkSwap& t) { return t.install_runtime("0.5.0"); }, too_many_links},
        {"runtime/versions", [](LinkSwap& t) { return t.install_runtime("0.5.0"); }, too_many_links},
        {"runtime/versions/0.5.0", [](LinkSwap& t) { return t.install_runtime("0.5.0"); }, too_many_links},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.swapped);
        fs::remove_all(root);
        ASSERT_TRUE(install_runtime("0.4.0"));
        ASSERT_TRUE(install_engine("1.1.0"));
        fetcher.on_fetch = [this, swapped = c.swapped] { swap_for_link(swapped); };

        const auto result = c.install(*this);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error().message();
        } else {
            EXPECT_EQ(result ? "installed " + *result : result.error().message(), c.error);
        }
        EXPECT_EQ(testing::tree_snapshot(canary), canary_before);
        // The link, if still there, is taken away as another process would put things back.
        const fs::path at = root / c.swapped;
        const fs::path aside = fs::path(at) += ".aside";
        if (fs::is_symlink(at)) fs::remove(at);
        if (fs::exists(aside) && !fs::exists(fs::symlink_status(at))) fs::rename(aside, at);
        expect_markers_name_installed_versions();
    }
}

// tmp/ swapped, once the archive was downloaded and hashed, for a link to a directory holding
// another archive of the same name: the archive read back is the one whose digest matched, the
// other is never unpacked. The install then fails, since the staging directory went aside with
// tmp/, or installs the verified version.
TEST_F(LinkSwap, AnArchiveSwappedInAfterItsDigestMatchedIsNeverUnpacked) {
    const std::string staging_replaced = "io error: engine-cuda-1.2.0.staging was replaced during the install";
    const fs::path decoy = home.path() / "decoy";
    for (const Unpack unpack : {Unpack::Streamed, Unpack::FromTheFile}) {
        SCOPED_TRACE(unpack == Unpack::Streamed ? "streamed" : "from the file");
        fs::remove_all(root);
        fs::remove_all(decoy);
        ASSERT_TRUE(install_runtime("0.4.0"));
        ASSERT_TRUE(install_engine("1.1.0"));
        fs::create_directories(decoy);
        testing::write_file(decoy / "engine-cuda-1.2.0.zip", engine_archive("6.6.6", unpack));
        sink.on_verify = [this, &decoy] {
            fs::rename(root / "tmp", root / "tmp.aside");
            fs::create_directory_symlink(decoy, root / "tmp");
        };

        const auto result = install_engine("1.2.0", unpack);
        EXPECT_FALSE(holds_file_with(root, worker("6.6.6")));
        if (result) {
            EXPECT_EQ(read_file(version_dir(cuda, "1.2.0") / kTarget / (kTarget + ".exe")), worker("1.2.0"));
        } else {
            EXPECT_EQ(result.error().message(), staging_replaced);
        }
        EXPECT_TRUE(fs::exists(decoy / "engine-cuda-1.2.0.zip"));
        fs::remove(root / "tmp");
        fs::rename(root / "tmp.aside", root / "tmp");
        expect_markers_name_installed_versions();
    }
}

// The directories another process swaps: each one in turn exchanged (atomically) with a link to
// the canary kept beside it, and exchanged back a moment later.
class Swapper {
public:
    Swapper(fs::path root, fs::path canary) : m_root(std::move(root)), m_canary(std::move(canary)) {}

    void run(const std::atomic<bool>& stop) {
        while (!stop.load()) {
            for (const char* relative : kSwapped) {
                swap(relative);
                std::this_thread::yield();
                swap(relative);  // back
            }
            ++rounds;
        }
    }

    // Puts every directory back where the swaps left it aside, and removes the links.
    void restore() {
        for (const char* relative : kSwapped) {
            const fs::path at = m_root / relative;
            const fs::path aside = fs::path(at) += ".swap";
            std::error_code ec;
            if (fs::is_directory(fs::symlink_status(aside, ec))) {
                if (fs::is_symlink(fs::symlink_status(at, ec))) swap(relative);
                else if (!fs::exists(fs::symlink_status(at, ec))) fs::rename(aside, at, ec);
            }
            if (fs::is_symlink(fs::symlink_status(aside, ec))) fs::remove(aside, ec);
        }
    }

    std::atomic<int> rounds = 0;

private:
    static constexpr const char* kSwapped[] = {
        "tmp", "tmp/engine-cuda-1.0.0.staging", "tmp/engine-cuda-1.1.0.staging", "engine", "engine/cuda",
        "engine/cuda/versions", "engine/cuda/versions/1.0.0", "engine/cuda/versions/1.1.0", "runtime",
        "runtime/versions", "runtime/versions/0.5.0",
    };

    // Exchanges the entry at relative with its ".swap" beside it, made a link to the canary when
    // missing. Failures (a name the store has not made yet, or just removed) are skipped.
    void swap(const char* relative) {
        const fs::path at = m_root / relative;
        const fs::path aside = fs::path(at) += ".swap";
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(aside, ec))) fs::create_directory_symlink(m_canary, aside, ec);
        (void)::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, at.c_str(), RENAME_EXCHANGE);
    }

    fs::path m_root;
    fs::path m_canary;
};

TEST_F(LinkSwap, DirectoriesSwappedForLinksWhileInstallsAndRollbacksRunNeverLeadOutside) {
    ASSERT_TRUE(install_runtime("0.4.0"));
    ASSERT_TRUE(install_engine("1.0.0"));
    Swapper swapper(root, canary);
    std::atomic<bool> stop = false;
    std::thread swapping([&] { swapper.run(stop); });
    int succeeded = 0;
    constexpr int kOperations = 300;
    for (int i = 0; i < kOperations; ++i) {
        const std::string version = i % 2 ? "1.1.0" : "1.0.0";
        bool done = false;
        if (i % 5 == 4) done = roll_back_engine().has_value();
        else if (i % 7 == 6) done = install_runtime(i % 2 ? "0.5.0" : "0.4.0").has_value();
        else done = install_engine(version, i % 3 == 2 ? Unpack::FromTheFile : Unpack::Streamed).has_value();
        succeeded += done ? 1 : 0;
        ASSERT_EQ(testing::tree_snapshot(canary), canary_before) << "after operation " << i;
    }
    stop = true;
    swapping.join();
    swapper.restore();
    EXPECT_GT(swapper.rounds.load(), 0);
    EXPECT_EQ(testing::tree_snapshot(canary), canary_before);
    expect_markers_name_installed_versions();
    // Once nothing swaps any more, the store works as before.
    ASSERT_TRUE(install_engine("1.1.0"));
    ASSERT_TRUE(install_runtime("0.5.0"));
    expect_markers_name_installed_versions();
    RecordProperty("operations that succeeded during the swaps", succeeded);
}

}  // namespace
}  // namespace druvanta
