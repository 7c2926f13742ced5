/*
 * Runs runtime and engine installs from end to end against scripted downloads, then checks the
 * returned value, the sequence of progress events and the files left on disk. Each fixture's
 * install helper serves a body and builds a manifest whose digest matches it; tests that need a
 * wrong digest, a cut body or a refused version call the install functions with their own
 * manifest. Fetcher, sink and root are shared by all installs within one test, so events are
 * cleared between installs where a later check reads the whole sequence. Failures are judged as
 * much by what stays behind in tmp and the version directories as by the error text.
 */
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>

#include <gtest/gtest.h>

#include "druvanta/install.hpp"
#include "druvanta/stream_stop.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/utf8_path.hpp"
#include "fakes.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::MemoryFetcher;
using testing::RecordingSink;
using testing::read_file;
using testing::write_file;

// Passed explicitly so that the runtime tests expect a .exe name on whichever system they run.
const Platform kWindows = Platform::windows_x64();

class RuntimeInstall : public testing::HomeFixture {
protected:
    MemoryFetcher fetcher;
    RecordingSink sink;
    // Long enough to need three chunks at serve_bytes' default of 1000, so that progress between 0
    // and 100 shows up.
    const std::string binary = std::string(2500, 'r');

    // Two artifacts match the target, and the first must be chosen. The other two URLs are never
    // served, so picking either would end in the fetcher's 404 error instead of an install.
    RuntimeManifest manifest(const std::string& version, const std::string& digest) {
        return {version, "0.3.0", "2026-12-01",
                {{"runtime-linux-x64", "https://h/other", "00"}, {"runtime-win-x64", "https://h/r-" + version, digest},
                 {"runtime-win-x64", "https://h/second", "00"}}};
    }
    // Appends the version to the binary, so each version has its own bytes and digest, and a
    // file's content shows which install wrote it. Serving again replaces any body a test had set
    // for the same URL.
    Result<std::string> install(const std::string& version, const std::string& op = "install_runtime") {
        fetcher.serve_bytes("https://h/r-" + version, binary + version);
        return install_runtime_build(root, fetcher, manifest(version, testing::sha256_hex(binary + version)),
                                     "runtime-win-x64", ProgressReporter(op, "runtime", sink), kWindows);
    }
    fs::path executable(const std::string& version) {
        return version_dir(runtime_dir(root), version) / "druvanta-runtime.exe";
    }
};

TEST_F(RuntimeInstall, InstallsVerifiesAndActivatesWithTheEventSequence) {
    // The non-default op is there to show that the reporter's op reaches every event, as the loop
    // below checks.
    ASSERT_EQ(install("0.4.1", "update_runtime").value(), "0.4.1");
    // The body is 2500 + 5 = 2505 bytes, so the chunks end at 1000, 2000 and 2505: 39.9202,
    // 79.8403 and 100 percent. The steps after the download carry no percentage.
    EXPECT_EQ(sink.phases(), (std::vector<std::string>{"download:0", "download:39.9202", "download:79.8403",
                                                       "download:100", "verify:-", "extract:-", "activate:-", "done:-"}));
    const std::vector<std::string> messages = {"Verifying checksum\u2026", "Installing runtime\u2026", "Activating\u2026",
                                               "Runtime 0.4.1 ready"};
    // Events 0 to 3 are the download's, so the four messages belong to events 4 to 7, verify to
    // done.
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(sink.events[4 + i].message, messages[i]);
    for (const auto& event : sink.events) {
        EXPECT_EQ(event.op, "update_runtime");
        EXPECT_EQ(event.component, "runtime");
    }
    EXPECT_EQ(read_file(executable("0.4.1")), binary + "0.4.1");
#if !defined(_WIN32)  // Windows files have no mode
    struct stat status;
    ASSERT_EQ(::stat(executable("0.4.1").c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: the installed file must be
    // executable although a plain download carries no mode.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
#endif
    EXPECT_EQ(read_file(runtime_dir(root) / "active"), "0.4.1");
    // A first install has no former version to record, and its download is gone once the version
    // is in place.
    EXPECT_FALSE(fs::exists(runtime_dir(root) / "previous"));
    EXPECT_FALSE(fs::exists(root / "tmp" / "runtime-0.4.1.download"));
}

TEST_F(RuntimeInstall, ActivationRetainsTheFormerVersionOnly) {
    ASSERT_TRUE(install("0.3.0"));
    ASSERT_TRUE(install("0.4.0"));
    EXPECT_EQ(active_version(runtime_dir(root)), "0.4.0");
    EXPECT_EQ(previous_version(runtime_dir(root)), "0.3.0");
    // The former version's files must stay on disk, not just its name, or going back to it would
    // be impossible.
    EXPECT_TRUE(fs::exists(executable("0.3.0")));
    // Re-installing the active version rewrites it and keeps previous.
    write_file(executable("0.4.0"), "tampered");
    // Activating the version that is already active must not make it its own previous: 0.3.0 would
    // be lost as the one to return to. The damaged executable shows that the reinstall really
    // writes the file again.
    ASSERT_TRUE(install("0.4.0"));
    EXPECT_EQ(read_file(executable("0.4.0")), binary + "0.4.0");
    EXPECT_EQ(previous_version(runtime_dir(root)), "0.3.0");
}

// Each case fails on the manifest alone. The version becomes a directory name and part of the
// download's file name, so separators, dot names, control characters and invisible characters are
// refused, and the message shows most of the unprintable ones as escapes.
TEST_F(RuntimeInstall, RefusesBeforeWritingAnything) {
    // Expected messages are C++ literals of already escaped text: "0.4\\\\1" in the source is
    // 0.4\\1 in the message, for a version that holds a single backslash.
    const struct { const char* name; RuntimeManifest manifest; const char* message; } cases[] = {
        {"no artifact for the target", {"0.4.1", "0", "d", {{"runtime-linux-x64", "u", "s"}}},
         "no artifact for target \"runtime-win-x64\" in the manifest"},
        {"dot dot", {"..", "0", "d", {{"runtime-win-x64", "u", "s"}}}, "bad manifest: version \"..\" cannot be used as a directory name"},
        {"backslash", {"0.4\\1", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"0.4\\\\1\" cannot be used as a directory name"},
        {"empty", {"", "0", "d", {{"runtime-win-x64", "u", "s"}}}, "bad manifest: version \"\" cannot be used as a directory name"},
        {"slash", {"a/b", "0", "d", {{"runtime-win-x64", "u", "s"}}}, "bad manifest: version \"a/b\" cannot be used as a directory name"},
        {"colon", {"c:1", "0", "d", {{"runtime-win-x64", "u", "s"}}}, "bad manifest: version \"c:1\" cannot be used as a directory name"},
        {"dot", {".", "0", "d", {{"runtime-win-x64", "u", "s"}}}, "bad manifest: version \".\" cannot be used as a directory name"},
        {"nul", {std::string("1\0x", 3), "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"1\\0x\" cannot be used as a directory name"},
        {"trailing line break", {"0.9.0\n", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"0.9.0\\n\" cannot be used as a directory name"},
        {"leading no-break space", {"\xC2\xA0" "0.9.0", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"\xC2\xA0" "0.9.0\" cannot be used as a directory name"},
        {"escape character", {"0.9\x1b[2J", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"0.9\\u{1b}[2J\" cannot be used as a directory name"},
        // Format characters: shown as their codes, never as a disguised version.
        {"right-to-left override", {"0.9.0\u202E", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"0.9.0\\u{202e}\" cannot be used as a directory name"},
        {"zero width space", {"1.0\u200B.0", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"1.0\\u{200b}.0\" cannot be used as a directory name"},
        {"byte-order mark", {"\uFEFF" "1.0.0", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"\\u{feff}1.0.0\" cannot be used as a directory name"},
        {"language tag", {"1.0.0\U000E0041", "0", "d", {{"runtime-win-x64", "u", "s"}}},
         "bad manifest: version \"1.0.0\\u{e0041}\" cannot be used as a directory name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = install_runtime_build(root, fetcher, c.manifest, "runtime-win-x64",
                                                  ProgressReporter("install_runtime", "runtime", sink), kWindows);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.message);
    }
    // Checked once after all cases, since neither the sink nor the fetcher is reset between them:
    // one event or fetch in any case would show here. Even the root directory must not have been
    // made.
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(fetcher.fetch_count(), 0);
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(RuntimeInstall, AChecksumMismatchKeepsTheDownloadAndTheActiveVersion) {
    // Gives the failing install an active version to preserve.
    ASSERT_TRUE(install("0.3.0"));
    sink.events.clear();
    // Nine bytes fit in one chunk, so the download goes straight from 0 to 100 in the events
    // below.
    fetcher.serve_bytes("https://h/r-0.4.0", "corrupted");
    const auto result = install_runtime_build(root, fetcher, manifest("0.4.0", std::string(64, 'a')), "runtime-win-x64",
                                              ProgressReporter("install_runtime", "runtime", sink), kWindows);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "checksum mismatch: expected " + std::string(64, 'a') + ", got " + testing::sha256_hex("corrupted"));
    EXPECT_EQ(sink.phases(), (std::vector<std::string>{"download:0", "download:100", "verify:-"}));
    // The runtime's rejected download stays in tmp under its version's name; an engine's is
    // removed, as the engine tests check.
    EXPECT_EQ(read_file(root / "tmp" / "runtime-0.4.0.download"), "corrupted");
    EXPECT_EQ(active_version(runtime_dir(root)), "0.3.0");
    EXPECT_FALSE(fs::exists(version_dir(runtime_dir(root), "0.4.0")));
    // The next attempt truncates and refills the leftover.
    ASSERT_TRUE(install("0.4.0"));
    EXPECT_EQ(active_version(runtime_dir(root)), "0.4.0");
}

TEST_F(RuntimeInstall, ANetworkFailureIsTheDownloadsError) {
    // fail takes precedence over any body, and its message must come through unchanged behind the
    // "network error fetching" prefix.
    fetcher.fail("https://h/r-0.4.1", "HTTP status server error (503 Service Unavailable) for url (https://h/r-0.4.1)");
    const auto result = install_runtime_build(root, fetcher, manifest("0.4.1", "00"), "runtime-win-x64", 
                                              ProgressReporter("install_runtime", "runtime", sink), kWindows);
    EXPECT_EQ(result.error().message(), "network error fetching https://h/r-0.4.1: HTTP status server error "
                                        "(503 Service Unavailable) for url (https://h/r-0.4.1)");
    // Not even download:0 is reported when the fetch itself fails, though tmp has already been
    // made by then.
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(fs::is_directory(root / "tmp"));
}

// Engine installs take a runtime version to match against the manifest's compat range, and unpack
// an archive instead of placing a single file.
class EngineInstall : public testing::HomeFixture {
protected:
    MemoryFetcher fetcher;
    RecordingSink sink;
    const std::string target = "engine-cuda-win-x64";
    // The default range ^0.4 accepts this version, as it covers 0.4.0 up to but not including
    // 0.5.0.
    const Version runtime = parse_version("0.4.1").value();

    // The served bytes and the digest both come from archive, so even a broken or hostile archive
    // passes the checksum and its failure has to come from the unpacking.
    Result<std::string> install(const std::string& version, const std::string& archive, const std::string& compat = "^0.4") {
        const std::string url = "https://h/e-" + version + ".zip";
        fetcher.serve_bytes(url, archive);
        const EngineManifest manifest{"cuda", version, "1.0.0", "2026-12-01",
                                      {{target, url, testing::sha256_hex(archive), compat}}};
        return install_engine_build(root, fetcher, "cuda", manifest, runtime, target, ProgressReporter("install_engine", "cuda", sink));
    }
    // Puts the worker at target/target.exe, where engine_worker_executable looks for it. The
    // values after the data are a stored method, no flags, the true CRC, a Unix host and an
    // executable mode.
    std::string archive_of(const std::string& worker) {
        return testing::raw_zip({{target + "/" + target + ".exe", worker, 0, 0, {}, 3, 0100755}});
    }
    fs::path version_path(const std::string& version) { return version_dir(engine_dir(root, "cuda"), version); }
};

TEST_F(EngineInstall, UnpacksAndActivatesWithTheEventSequence) {
    ASSERT_EQ(install("1.2.0", archive_of("worker")).value(), "1.2.0");
    std::vector<std::string> phases = sink.phases();
    // Keeps the first event and the last four, dropping the download percentages between them,
    // whose number depends on the archive's size.
    phases.erase(phases.begin() + 1, phases.end() - 4);
    EXPECT_EQ(phases, (std::vector<std::string>{"download:0", "verify:-", "extract:-", "activate:-", "done:-"}));
    // Third from the end is the extract event: activate and done follow it.
    EXPECT_EQ(sink.events[sink.events.size() - 3].message, "Unpacking engine\u2026");
    EXPECT_EQ(sink.events.back().message, "cuda engine 1.2.0 ready");
    for (const auto& event : sink.events) EXPECT_EQ(event.component, "cuda");
    EXPECT_EQ(engine_worker_executable(root, "cuda", kWindows), version_path("1.2.0") / target / (target + ".exe"));
    EXPECT_FALSE(fs::exists(root / "tmp" / "engine-cuda-1.2.0.zip"));
}

// An archive that can't be unpacked while it downloads is unpacked from the saved file, and the
// callback gets the reason. Both cases must install the same worker, so the way taken shows only
// in what the callback was told.
TEST_F(EngineInstall, TheCallerIsToldWhyTheArchiveWasUnpackedFromTheFile) {
    const struct { const char* name; std::string archive; std::vector<StreamStop> told; } cases[] = {
        {"plain", archive_of("worker"), {}},
        {"data descriptor", testing::raw_zip({{target + "/" + target + ".exe", "worker", 0, 8}}), {StreamStop::DataDescriptor}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = "https://h/e-1.2.0.zip";
        fetcher.serve_bytes(url, c.archive);
        const EngineManifest manifest{"cuda", "1.2.0", "1.0.0", "2026-12-01", {{target, url, testing::sha256_hex(c.archive), "^0.4"}}};
        std::vector<StreamStop> told;
        const auto result = install_engine_build(root, fetcher, "cuda", manifest, runtime, target,
                                                 ProgressReporter("install_engine", "cuda", sink), DiskSpace{},
                                                 [&told](StreamStop reason) { told.push_back(reason); });
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(read_file(version_path("1.2.0") / target / (target + ".exe")), "worker");
    }
}

TEST_F(EngineInstall, ReinstallingStartsFromAnEmptyVersionDirectory) {
    ASSERT_TRUE(install("1.1.0", archive_of("old")));
    ASSERT_TRUE(install("1.2.0", archive_of("w")));
    // A file no archive contains: it would survive if the new archive were unpacked over the
    // existing directory.
    write_file(version_path("1.2.0") / "stale.txt", "left from before");
    ASSERT_TRUE(install("1.2.0", archive_of("w2")));
    EXPECT_FALSE(fs::exists(version_path("1.2.0") / "stale.txt"));
    EXPECT_EQ(read_file(version_path("1.2.0") / target / (target + ".exe")), "w2");
    // As with the runtime, reinstalling the active version leaves previous at 1.1.0 and keeps that
    // version's files.
    EXPECT_EQ(previous_version(engine_dir(root, "cuda")), "1.1.0");
    EXPECT_TRUE(fs::exists(version_path("1.1.0")));
}

TEST_F(EngineInstall, AnIncompatibleManifestDownloadsNothing) {
    // For a version below 1.0 the caret fixes the minor number: ^0.3 means 0.3.0 up to but not
    // including 0.4.0, which leaves out runtime 0.4.1. The helper has served a valid archive, so
    // only the range can stop the install.
    const auto result = install("1.2.0", archive_of("w"), "^0.3");
    EXPECT_EQ(result.error().message(), "no cuda engine build compatible with runtime 0.4.1 (target \"engine-cuda-win-x64\")");
    EXPECT_EQ(fetcher.fetch_count(), 0);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(EngineInstall, TheDigestTakenWhileDownloadingDecidesTheVerifyStep) {
    const std::string archive = archive_of("worker");
    const std::string url = "https://h/e-1.2.0.zip";
    // Takes a scripted body and a digest separately, so that either can be wrong, and clears the
    // events so that each phases check sees one install only.
    const auto install_with = [&](testing::ScriptedBody body, const std::string& digest) {
        sink.events.clear();
        fetcher.serve(url, std::move(body));
        const EngineManifest manifest{"cuda", "1.2.0", "1.0.0", "2026-12-01", {{target, url, digest, "^0.4"}}};
        return install_engine_build(root, fetcher, "cuda", manifest, runtime, target, ProgressReporter("install_engine", "cuda", sink));
    };
    // A mismatch reads as ever, right after the verify event; the download goes.
    auto result = install_with({{archive}, archive.size()}, " " + std::string(64, 'B') + "\n");
    EXPECT_EQ(result.error().message(), "checksum mismatch: expected " + std::string(64, 'B') + ", got " + testing::sha256_hex(archive));
    EXPECT_EQ(sink.phases(), (std::vector<std::string>{"download:0", "download:100", "verify:-"}));
    // Empty rather than merely lacking the archive: no staging directory may be left either.
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_FALSE(fs::exists(version_path("1.2.0")));

    // A cut download never reaches the verify step; its partial file goes too.
    result = install_with({{archive.substr(0, 10), BodyError{"error decoding response body"}}, std::nullopt},
                          testing::sha256_hex(archive));
    EXPECT_EQ(result.error().message(), "network error fetching " + url + ": error decoding response body");
    EXPECT_EQ(sink.phases(), std::vector<std::string>{"download:0"});
    EXPECT_TRUE(fs::is_empty(root / "tmp"));

    // A body without a declared length is hashed whole, whatever its chunks.
    std::vector<std::variant<std::string, BodyError>> chunks;
    // Seven bytes at a time splits headers, names and data across chunks, which must affect
    // neither the digest nor the unpacking.
    for (std::size_t at = 0; at < archive.size(); at += 7) chunks.emplace_back(archive.substr(at, 7));
    result = install_with({chunks, std::nullopt}, testing::sha256_hex(archive));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // Without a total there is no percentage to compute, so after the first 0 the next event is
    // verify.
    EXPECT_EQ(sink.phases(), (std::vector<std::string>{"download:0", "verify:-", "extract:-", "activate:-", "done:-"}));
    EXPECT_EQ(read_file(version_path("1.2.0") / target / (target + ".exe")), "worker");
}

TEST_F(EngineInstall, AHostileArchiveLeavesTheActiveVersionAndAnEmptyTmp) {
    ASSERT_TRUE(install("1.1.0", archive_of("old")));
    sink.events.clear();
    // The good first entry makes sure something has been unpacked before the climbing name is met.
    // The digest matches, so the checksum step lets the archive through.
    const auto hostile = testing::raw_zip({{"ok.txt", "fine"}, {"../../../escape.txt", "evil"}});
    const auto result = install("1.2.0", hostile);
    EXPECT_EQ(result.error().message(), "archive error: invalid Zip archive: Invalid file path");
    // The entries before the failure went to the staging directory, never to the version's,
    // and went with it.
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_FALSE(fs::exists(version_path("1.2.0")));
    // The earlier version must remain active, since activation comes after extraction and is never
    // reached.
    EXPECT_EQ(active_version(engine_dir(root, "cuda")), "1.1.0");
    EXPECT_EQ(sink.events.back().phase, ProgressPhase::Extract);
    // The three checks cover places a climbing path could lead to, above the root, in it and in
    // the engine's own directory.
    EXPECT_FALSE(fs::exists(home.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(root / "escape.txt"));
    EXPECT_FALSE(fs::exists(engine_dir(root, "cuda") / "escape.txt"));
}

// Every path below root as UTF-8, sorted.
std::vector<std::string> paths_below(const fs::path& root) {
    std::vector<std::string> paths;
    // Relative paths let a test compare against a fixed list wherever the root lies, and sorting
    // is needed because directory iteration has no defined order.
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(path_utf8(entry.path().lexically_relative(root)));
    std::ranges::sort(paths);
    return paths;
}

// A first install that fails makes nothing that stays: no empty engine/cuda/versions/ is left
// for the state report and the next install to find. Only tmp/, where downloads go, remains.
TEST_F(EngineInstall, AFailedFirstInstallLeavesNoDirectoryItMadeForItself) {
    // One case fails at the checksum and the other, whose digest is right, in the unpacking, so
    // the cleanup is checked at both stages.
    const struct { const char* name; std::string served; std::string digest; std::string error; } cases[] = {
        {"digest", archive_of("w"), std::string(64, 'a'),
         "checksum mismatch: expected " + std::string(64, 'a') + ", got " + testing::sha256_hex(archive_of("w"))},
        {"archive", testing::raw_zip({{"../x", "x"}}), testing::sha256_hex(testing::raw_zip({{"../x", "x"}})),
         "archive error: invalid Zip archive: Invalid file path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes each case a first install again, with no directory left by the case before.
        fs::remove_all(root);
        const std::string url = "https://h/e-1.2.0.zip";
        fetcher.serve_bytes(url, c.served);
        const EngineManifest manifest{"cuda", "1.2.0", "1.0.0", "2026-12-01", {{target, url, c.digest, "^0.4"}}};
        const auto result = install_engine_build(root, fetcher, "cuda", manifest, runtime, target,
                                                 ProgressReporter("install_engine", "cuda", sink));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.error);
        // A full listing catches every leftover, including a file inside tmp, which would appear
        // as a second path.
        EXPECT_EQ(paths_below(root), std::vector<std::string>{"tmp"});
    }
    // An engine directory that was there before stays, even when empty.
    fs::create_directories(engine_dir(root, "cuda") / "versions");
    fetcher.serve_bytes("https://h/e-1.2.0.zip", "not this");
    const EngineManifest manifest{"cuda", "1.2.0", "1.0.0", "2026-12-01", {{target, "https://h/e-1.2.0.zip", std::string(64, 'a'), "^0.4"}}};
    ASSERT_FALSE(install_engine_build(root, fetcher, "cuda", manifest, runtime, target, ProgressReporter("install_engine", "cuda", sink)));
    EXPECT_TRUE(fs::is_directory(engine_dir(root, "cuda") / "versions"));
}


// Names Windows would not keep as written: it would write to a device or an alternate data
// stream, strip the name into another one, or fail only at the file system. There such an entry
// is refused before anything of it is written, and the install fails; POSIX keeps each name.
TEST_F(EngineInstall, EntriesWindowsWouldNotKeepAreRefusedThereBeforeAnythingIsWritten) {
    // Covers device names in either case, with extensions, with spaces before the dot and with
    // superscript digits, then stream separators, trailing dots and spaces, reserved and control
    // characters, and the same faults in a directory part of the path.
    const std::string names[] = {
        "nul.txt", "NUL", "CON", "AUX.dll", "prn.x", "lpt1.txt.log", "com0", "COM9", "COM\xC2\xB9", "lpt\xC2\xB2.h",
        "LPT\xC2\xB3", "conin$", "CONOUT$.txt", "nul .txt", "Con. .log", "file:stream", "file::$DATA", "x.", "y ", "...",
        "<>\"|?*", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "tab\tname", "lf\nname", "cr\rname", "dir/nul/x",
        "dir./x", "dir /x", "dir/x:y",
    };
    ASSERT_TRUE(install("1.1.0", archive_of("old")));
    // The host decides here: neither call below takes a platform, so each system checks its own
    // branch.
    const bool windows = Platform::host().file_names == FileNames::Windows;
    const fs::path archive = home.path() / "archive.zip";
    const fs::path unpacked = home.path() / "unpacked";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The entry before the tested name shows how far unpacking got, and the one after it must
        // not appear when the name is refused.
        const std::string bytes = testing::raw_zip({{"first.txt", "kept"}, {name, "evil"}, {"after.txt", "never"}});
        write_file(archive, bytes);
        // Clears the previous name's files, which would otherwise spoil the listing below.
        fs::remove_all(unpacked);
        // The same bytes go through direct extraction, which keeps the entries written before the
        // failure, and through an install, which must keep none of them.
        const auto extracted = extract_archive(archive, unpacked);
        const auto installed = install("1.2.0", bytes);
        if (windows) {
            // Giving a word on success lets a wrongly accepted name fail as a plain text mismatch,
            // without reading an error that isn't there.
            EXPECT_EQ(extracted ? "extracted" : extracted.error().message(), "archive error: invalid Zip archive: Invalid file path");
            EXPECT_EQ(paths_below(unpacked), std::vector<std::string>{"first.txt"});
            EXPECT_EQ(installed ? "installed" : installed.error().message(), "archive error: invalid Zip archive: Invalid file path");
            EXPECT_FALSE(fs::exists(version_path("1.2.0")));
            EXPECT_TRUE(fs::is_empty(root / "tmp"));
            EXPECT_EQ(active_version(engine_dir(root, "cuda")), "1.1.0");
        } else {
            ASSERT_TRUE(extracted.has_value()) << extracted.error().message();
            // Reading back through the exact name shows that it was kept as written, neither
            // altered nor cut short.
            EXPECT_EQ(read_file(unpacked / utf8_path(name)), "evil");
            ASSERT_TRUE(installed.has_value()) << installed.error().message();
            EXPECT_EQ(read_file(version_path("1.2.0") / utf8_path(name)), "evil");
        }
    }
}

TEST_F(EngineInstall, AFailedReinstallOfTheActiveVersionLeavesItsDirectoryWhole) {
    // The same failure a kill during the unpack is: entries were written, then the unpack stops.
    const auto complete = testing::raw_zip({{"a.txt", "old a"}, {"b.txt", "old b"}, {target + "/" + target + ".exe", "w"}});
    ASSERT_TRUE(install("1.2.0", complete));
    sink.events.clear();
    // Only the third entry has a wrong CRC, so a.txt and b.txt unpack before the failure. Had they
    // gone straight into the version directory, the active version would now hold a mix of new and
    // old files.
    const auto failing_late = testing::raw_zip({{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "data", 0, 0, 0x12345678u}});
    const auto result = install("1.2.0", failing_late);
    EXPECT_EQ(result.error().message(), "archive error: i/o error: Invalid checksum");
    EXPECT_EQ(sink.events.back().phase, ProgressPhase::Extract);
    EXPECT_EQ(read_file(version_path("1.2.0") / "a.txt"), "old a");
    EXPECT_EQ(read_file(version_path("1.2.0") / "b.txt"), "old b");
    EXPECT_FALSE(fs::exists(version_path("1.2.0") / "c.txt"));
    // The old archive's worker is not in the new one, so finding it shows that the old directory
    // was neither emptied nor replaced.
    EXPECT_TRUE(engine_worker_executable(root, "cuda", kWindows).has_value());
    EXPECT_EQ(active_version(engine_dir(root, "cuda")), "1.2.0");
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    // A later install of the same version replaces the whole directory and leaves nothing aside.
    ASSERT_TRUE(install("1.2.0", testing::raw_zip({{"a.txt", "newest a"}})));
    EXPECT_EQ(read_file(version_path("1.2.0") / "a.txt"), "newest a");
    EXPECT_FALSE(fs::exists(version_path("1.2.0") / "b.txt"));
    EXPECT_FALSE(fs::exists(root / "tmp" / "engine-cuda-1.2.0.staging"));
    // Neither the directory unpacked into nor the old one moved out of the way may remain after a
    // successful swap.
    EXPECT_FALSE(fs::exists(root / "tmp" / "engine-cuda-1.2.0.replaced"));
}

}  // namespace
}  // namespace druvanta
