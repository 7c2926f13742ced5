/*
 * Tests download_verified and the digest check without a network. A MemoryFetcher serves scripted
 * bodies of chunks and errors, and a RecordingSink keeps the progress events in order. A download
 * writes the body below root/tmp, reports a percentage per chunk when a length was announced, then
 * verifies the digest. The failing cases pin down how far a download gets: its error text, the
 * events sent by then and what is left at the destination.
 */
#include <cerrno>
#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include "druvanta/download.hpp"
#include "fakes.hpp"
#include "verify/check_digest.hpp"
#include "system_error_text.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::MemoryFetcher;
using testing::RecordingSink;
using testing::ScriptedBody;
using testing::TempDir;

class Download : public ::testing::Test {
protected:
    TempDir dir;
    fs::path root = dir.path();
    std::string file_name = "artifact.download";
    fs::path dest = root / "tmp" / file_name;
    MemoryFetcher fetcher;
    RecordingSink sink;
    // The tmp directory is made here because the download does not create missing parents, as a
    // later test shows.
    void SetUp() override { fs::create_directories(root / "tmp"); }
    // Downloads https://h/a expecting the digest of content.
    Result<fs::path> run(std::string_view content = "") {
        // With no argument the digest expected is that of empty input, which suits the tests that
        // fail before the verify step.
        return download_verified(root, fetcher, "https://h/a", testing::sha256_hex(content), file_name,
                                 ProgressReporter("install_runtime", "runtime", sink));
    }
};

// A percentage is the bytes received so far over the announced length: 4 of 10 gives 40, 8 of 10
// gives 80. Without a length only the opening 0 is sent. A body that ends short is no error by
// itself; its digest decides.
TEST_F(Download, EventsFollowTheAnnouncedLength) {
    const struct {
        const char* name;
        ScriptedBody body;
        std::vector<std::string> phases;
        std::string content;
    } cases[] = {
        {"known length", {{"aaaa", "bbbb", "cc"}, 10}, {"download:0", "download:40", "download:80", "download:100", "verify:-"},
         "aaaabbbbcc"},
        {"no length", {{"aaaa", "bbbb"}, std::nullopt}, {"download:0", "verify:-"}, "aaaabbbb"},
        {"empty body", {{}, 0}, {"download:0", "verify:-"}, ""},
        {"short body ends below 100", {{"aaaa"}, 8}, {"download:0", "download:50", "verify:-"}, "aaaa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.events.clear();
        fetcher.serve("https://h/a", c.body);
        ASSERT_EQ(run(c.content).value(), dest);
        EXPECT_EQ(sink.phases(), c.phases);
        EXPECT_EQ(testing::read_file(dest), c.content);
        for (const auto& event : sink.events) {
            EXPECT_EQ(event.op, "install_runtime");
            EXPECT_EQ(event.component, "runtime");
            EXPECT_EQ(event.message, event.phase == ProgressPhase::Verify ? "Verifying checksum\u2026" : "Downloading\u2026");
        }
    }
}

TEST_F(Download, TheDigestTakenWhileDownloadingIsThatOfTheBytesWritten) {
    // The odd length, 3 MiB and 5 bytes, leaves a partial block at the end. The pattern repeats
    // every 251 bytes, a prime, so neighbouring blocks of a power-of-two size differ and a lost or
    // swapped one changes the digest.
    const std::string big = [] {
        std::string text(3 * 1024 * 1024 + 5, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7919 % 251);
        return text;
    }();
    const struct { const char* name; ScriptedBody body; std::string content; std::vector<std::string> phases; } cases[] = {
        {"no length", {{"aaaa", "bbbb"}, std::nullopt}, "aaaabbbb", {"download:0", "verify:-"}},
        {"empty body", {{}, 0}, "", {"download:0", "verify:-"}},
        {"known length", {{"aaaa", "bb"}, 6}, "aaaabb", {"download:0", "download:66.6667", "download:100", "verify:-"}},
        {"chunks across many blocks", {{big.substr(0, 1000), big.substr(1000, 2 * 1024 * 1024), big.substr(1000 + 2 * 1024 * 1024)},
                                        std::nullopt}, big, {"download:0", "verify:-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.events.clear();
        fetcher.serve("https://h/a", c.body);
        // The mismatch names the digest taken: that of the bytes written.
        const auto result = download_verified(root, fetcher, "https://h/a", "expected", file_name,
                                              ProgressReporter("install_engine", "cuda", sink));
        // The word expected can match no digest, so this run fails only after the whole body is
        // written, and its error text shows the digest taken.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "checksum mismatch: expected expected, got " + testing::sha256_hex(c.content));
        EXPECT_EQ(testing::read_file(dest), c.content);
        EXPECT_EQ(sink.phases(), c.phases);
        sink.events.clear();
        ASSERT_TRUE(run(c.content).has_value());
    }
    // A cut body fails before the verify step.
    sink.events.clear();
    fetcher.serve("https://h/a", {{"partial", BodyError{"error decoding response body"}}, std::nullopt});
    EXPECT_EQ(run("partial").error().message(), "network error fetching https://h/a: error decoding response body");
    EXPECT_EQ(sink.phases(), (std::vector<std::string>{"download:0"}));
}

// The announced length is enforced as chunks arrive: 8 of 8 bytes give 100, then the third chunk
// is refused without another event. A length of 2 to the 62nd is refused before the file is made,
// so neither event nor file appears.
TEST_F(Download, AHostileServerIsBounded) {
    const struct {
        const char* name;
        ScriptedBody body;
        std::string message;
        std::vector<std::string> phases;
        bool file_left;
    } cases[] = {
        {"more bytes than announced", {{"aaaa", "bbbb", "cccc"}, 8},
         "network error fetching https://h/a: body longer than the announced 8 bytes",
         {"download:0", "download:50", "download:100"}, true},
        {"bytes after an announced zero", {{"aaaa"}, 0},
         "network error fetching https://h/a: body longer than the announced 0 bytes", {"download:0"}, true},
        {"a length beyond the free space", {{"never"}, std::uint64_t(1) << 62},
         "io error: not enough free space for 4611686018427387904 bytes (", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.events.clear();
        // Without this, a file left by the row before would falsify the check for a row that must
        // leave none.
        fs::remove(dest);
        fetcher.serve("https://h/a", c.body);
        const auto result = run();
        ASSERT_FALSE(result.has_value());
        // Only the start is compared because the free bytes named in the last row's message depend
        // on the machine.
        EXPECT_TRUE(result.error().message().starts_with(c.message)) << result.error().message();
        EXPECT_EQ(sink.phases(), c.phases);
        EXPECT_EQ(fs::exists(dest), c.file_left);
    }
}

#if !defined(_WIN32)  // a file-size limit (RLIMIT_FSIZE) exists on POSIX only
TEST_F(Download, AFailedWriteDeletesThePartialFile) {
    // A file-size limit makes the write fail the way a full disk does, after a first part.
    struct sigaction ignore {}, before {};
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write fails
    // with EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit limit{}, saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    // Only the soft limit is lowered, so an unprivileged process may raise it again. The first
    // chunk of 4000 bytes fits; the second would end at 8000, beyond 6000.
    limit.rlim_cur = 6000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    fetcher.serve_bytes("https://h/a", std::string(20000, 'x'), 4000);
    const auto result = run();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
    // The limit and the signal action are restored before this first assertion, because a failing
    // ASSERT returns at once and would leave them in force for later tests.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "io error: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(dest));
}

#endif

TEST_F(Download, PercentagesAreNotRounded) {
    fetcher.serve("https://h/a", {{"a", "b", "c"}, 3});
    ASSERT_TRUE(run("abc").has_value());
    ASSERT_EQ(sink.events.size(), 5u);
    EXPECT_DOUBLE_EQ(*sink.events[1].pct, 1.0 / 3.0 * 100.0);
    // The check above allows a few units in the last place; this one demands the exact double, so
    // the order, divide and then multiply by 100, is fixed too.
    EXPECT_EQ(*sink.events[1].pct, static_cast<double>(1) / static_cast<double>(3) * 100.0);
}

TEST_F(Download, AFailedFetchSendsNothingAndLeavesDestUntouched) {
    testing::write_file(dest, "earlier attempt");
    fetcher.fail("https://h/a", "error sending request for url (https://h/a)");
    const auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "network error fetching https://h/a: error sending request for url (https://h/a)");
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(testing::read_file(dest), "earlier attempt");
}

TEST_F(Download, AChunkErrorKeepsThePartialFile) {
    // Unlike a failed write, a failed read from the server keeps what was written. The chunk after
    // the error must not reach the file: 7 of 100 bytes give the last event, 7.
    fetcher.serve("https://h/a", {{"partial", BodyError{"error decoding response body"}, "never"}, 100});
    const auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "network error fetching https://h/a: error decoding response body");
    EXPECT_EQ(testing::read_file(dest), "partial");
    EXPECT_EQ(sink.phases(), (std::vector<std::string>{"download:0", "download:7"}));
}

TEST_F(Download, ALeftoverFileIsTruncated) {
    testing::write_file(dest, "a much longer leftover of an earlier failed attempt");
    fetcher.serve("https://h/a", {{"new"}, 3});
    ASSERT_TRUE(run("new").has_value());
    EXPECT_EQ(testing::read_file(dest), "new");
}

#if !defined(_WIN32)  // a link any user may make: POSIX (on Windows: file_system_win_test.cpp)
// Opening dest for writing in the plain way would follow the link and overwrite outside.txt, so
// the link itself has to go and a regular file take its place.
TEST_F(Download, ALinkAtTheDestIsReplacedNeverWrittenThrough) {
    const fs::path outside = dir.path() / "outside.txt";
    testing::write_file(outside, "precious");
    fs::create_symlink(outside, dest);
    fetcher.serve("https://h/a", {{"artifact"}, 8});
    ASSERT_TRUE(run("artifact").has_value());
    EXPECT_EQ(testing::read_file(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(dest));
    EXPECT_EQ(testing::read_file(dest), "artifact");
}

#endif

TEST_F(Download, AnUncreatableDestIsAnIoError) {
    fetcher.serve("https://h/a", {{"x"}, 1});
    // The directory missing-dir does not exist below tmp, and the download does not make it. The
    // opening event waits until the file can be created, so the sink stays empty.
    file_name = "missing-dir/a";
    const auto result = run("x");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), testing::io_error_text(ENOENT, 3));  // ERROR_PATH_NOT_FOUND
    EXPECT_TRUE(sink.events.empty());
}

// The digest check of every download: the manifest's text against the digest taken.
TEST(CheckDigest, AcceptsUpperCaseAndPaddedDigests) {
    const std::string digest = testing::sha256_hex("druvanta");
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last text is padded with U+00A0 and U+3000 in UTF-8, so trimming must know Unicode white
    // space and not just ASCII.
    for (const std::string& expected : {digest, upper, "  " + digest + "\r\n", "\xC2\xA0" + digest + "\xE3\x80\x80"}) {
        EXPECT_TRUE(check_digest(digest, expected).has_value()) << expected;
    }
}

TEST(CheckDigest, MismatchShowsTheTrimmedExpectedTextAndTheDigest) {
    const std::string digest = testing::sha256_hex("druvanta");
    // Only white space and letter case are forgiven: an empty text, an algorithm prefix and a
    // digest one digit short all fail, and the message shows the expected text after trimming.
    const struct { std::string expected; std::string shown; } cases[] = {
        {"", ""},
        {" ABC\n", "ABC"},
        {"sha256:" + digest, "sha256:" + digest},
        {digest.substr(1), digest.substr(1)},
        {"\xff" + digest, "\xff" + digest},  // not UTF-8: compared untrimmed, never equal
    };
    for (const auto& c : cases) {
        const auto result = check_digest(digest, c.expected);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "checksum mismatch: expected " + c.shown + ", got " + digest);
    }
}

}  // namespace
}  // namespace druvanta
