/*
 * Extracts small archives built in memory and compares the files, modes, links and exact error
 * texts that result. The fixture writes the bytes to an archive file in a temporary directory and
 * unpacks that into versions/1.0.0 beside it, so an entry that climbs out would still land where
 * the tests can look. Nothing clears the destination between two extractions, so cases that depend
 * on a fresh one remove it first. Tests of modes and links are built for POSIX only. One test also
 * sends the same bytes through the streaming unpack and expects the same names.
 */
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "druvanta/install.hpp"
#include "fakes.hpp"
#include "install/streaming_unpack.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::RawEntry;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

class Extraction : public ::testing::Test {
protected:
    TempDir dir;
    fs::path destination = dir.path() / "versions" / "1.0.0";
    fs::path archive = dir.path() / "archive.zip";

    // Leaves the archive file in place, which the streaming test relies on when it opens it again.
    Result<void> extract(const std::string& bytes) {
        write_file(archive, bytes);
        return extract_archive(archive, destination);
    }
    // Turns success into the text "extracted", so a case that should fail but does not shows up as
    // a plain mismatch.
    std::string failure(const std::string& bytes) {
        const auto result = extract(bytes);
        return result ? "extracted" : result.error().message();
    }
#if !defined(_WIN32)  // Windows files have no mode: the execute bit is the name's suffix there
    // Uses lstat, so a link would give its own mode and not its target's.
    mode_t mode_of(const fs::path& path) {
        struct stat status;
        ::lstat(path.c_str(), &status);
        // Drops the file type but keeps the setuid, setgid and sticky bits, so a file left at
        // 04755 would not compare equal to 0755.
        return status.st_mode & 07777;
    }
#endif
};

// Of the archive's mode only the execute bit counts: 0104777 becomes 0755 and 0100666 becomes
// 0644.
TEST_F(Extraction, UnpacksDeflateAndStoredEntriesWithExecuteBitsOnly) {
    const std::string big(300000, 'w');
    ASSERT_TRUE(extract(testing::deflate_zip({{"engine-cuda-linux-x64/", ""},
                                              {"engine-cuda-linux-x64/engine-cuda-linux-x64", big, 0104777},
                                              {"lib/data.bin", "data", 0100666},
                                              {"empty/", ""}},
                                             dir.path())).has_value());
    const fs::path worker = destination / "engine-cuda-linux-x64" / "engine-cuda-linux-x64";
    EXPECT_EQ(read_file(worker), big);
    EXPECT_EQ(read_file(destination / "lib" / "data.bin"), "data");
#if !defined(_WIN32)
    EXPECT_EQ(mode_of(worker), 0755u);  // never setuid, never world-writable
    EXPECT_EQ(mode_of(destination / "lib" / "data.bin"), 0644u);
#endif
    EXPECT_TRUE(fs::is_directory(destination / "empty"));
    EXPECT_TRUE(fs::is_empty(destination / "empty"));
}

#if !defined(_WIN32)  // the creation mask is POSIX's
TEST_F(Extraction, ModesAreExactWhateverTheCreationMask) {
    // A creation mask only takes bits away: under 077 a file created with 0755 ends as 0700. The
    // modes expected below therefore cannot come from creation alone.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        fs::remove_all(dir.path() / "versions");
        // The mask belongs to the whole process, so it is put back before the ASSERT, which could
        // leave the test early.
        const mode_t before = ::umask(mask);
        const auto result = extract(testing::raw_zip({{"bin/tool", "x", 0, 0, {}, 3, 0100755}, {"bin/data", "y", 0, 0, {}, 3, 0100600}}));
        ::umask(before);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(mode_of(destination / "bin" / "tool"), 0755u);
        // The archive says 0600 here, but only the missing execute bit is taken over, which gives
        // 0644.
        EXPECT_EQ(mode_of(destination / "bin" / "data"), 0644u);
    }
}
#endif

// Names are UTF-8 in the archive and must stay the same characters on disk, both ways.
TEST_F(Extraction, NamesKeepTheirCharactersBothWays) {
    const std::string bytes = testing::raw_zip({{"d\xC3\xA9j\xC3\xA0/", ""}, {"d\xC3\xA9j\xC3\xA0/\xE2\x98\x83.txt", "snow"}});
    // Built from u8 literals, which the path converts from UTF-8 itself; plain char strings would
    // be read in the code page on Windows.
    const fs::path expected = fs::path(u8"d\u00E9j\u00E0") / fs::path(u8"\u2603.txt");
    ASSERT_TRUE(extract(bytes).has_value());
    EXPECT_EQ(read_file(destination / expected), "snow");
    const fs::path streamed = dir.path() / "versions" / "streamed";
    // The second way in: the whole archive is given in one piece, and complete() then gets the
    // file that extract() wrote above.
    auto unpack = StreamingUnpack::start(streamed, DiskSpace{});
    unpack->add(bytes);
    file_system::InputFile archive_file = file_system::InputFile::open(archive).value();
    ASSERT_TRUE(unpack->complete(archive_file).has_value());
    EXPECT_EQ(read_file(streamed / expected), "snow");
}

TEST_F(Extraction, TheLaterOfTwoSameNamedEntriesWins) {
    // The names differ as text but resolve to the same path, so it is the path that makes them the
    // same entry.
    ASSERT_TRUE(extract(testing::raw_zip({{"a.txt", "first"}, {"./a.txt", "second"}})).has_value());
    EXPECT_EQ(read_file(destination / "a.txt"), "second");
}

TEST_F(Extraction, RefusesNamesThatLeaveTheDestination) {
    // Drive and backslash forms are refused on POSIX too, where they would be legal file names.
    // The last two leave no file name below the destination at all.
    const char* names[] = {"../x", "/abs", "C:\\x", "c:x", "a/../../x", "a\\..\\..\\x", "\\\\share\\x", "..", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fs::remove_all(dir.path() / "versions");
        // The bad name stands between two good ones: the first must be kept and the last never
        // written.
        EXPECT_EQ(failure(testing::raw_zip({{"first.txt", "kept"}, {name, "evil"}, {"after.txt", "never"}})),
                  "archive error: invalid Zip archive: Invalid file path");
        EXPECT_EQ(read_file(destination / "first.txt"), "kept");
        EXPECT_FALSE(fs::exists(destination / "after.txt"));
    }
    // Two levels above the destination; the next line looks one level up, where "../x" and
    // "a/../../x" lead.
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "versions" / "x"));
    // Inside the destination, ".." and "." are resolved.
    ASSERT_TRUE(extract(testing::raw_zip({{"a/./b/../c.txt", "c"}, {"a\\d.txt", "d"}})).has_value());
    // "a/./b/../c.txt" resolves to "a/c.txt".
    EXPECT_EQ(read_file(destination / "a" / "c.txt"), "c");
    EXPECT_EQ(read_file(destination / "a" / "d.txt"), "d");
}

// Links any user may make are POSIX's: Windows needs a privilege (or developer mode) for them,
// and Wine 8 makes none (CreateSymbolicLinkW reports success and makes nothing).
#if !defined(_WIN32)
TEST_F(Extraction, NeverWritesThroughALink) {
    // A link that stays inside is made, and the entry going through it is refused. Links that
    // climb out or are absolute are refused themselves, so the message is about the target and the
    // second entry is never reached.
    const struct { const char* name; std::vector<RawEntry> entries; const char* message; } cases[] = {
        {"relative link inside", {{"inner/", "", 0, 0, {}, 3, 040755}, {"link", "inner", 0, 0, {}, 3, 0120777}, {"link/x", "evil"}},
         "archive error: invalid Zip archive: Invalid base path"},
        {"link climbing out", {{"out", "../../..", 0, 0, {}, 3, 0120777}, {"out/x", "evil"}},
         "archive error: invalid Zip archive: Invalid symlink target path"},
        {"absolute link", {{"abs", "/tmp", 0, 0, {}, 3, 0120777}, {"abs/x", "evil"}},
         "archive error: invalid Zip archive: Invalid symlink target path"},
        {"file written over a link", {{"ln", "target.txt", 0, 0, {}, 3, 0120777}, {"ln", "evil"}},
         "archive error: invalid Zip archive: Invalid base path"},
        {"link target not UTF-8", {{"bad", "\xFF\xFE", 0, 0, {}, 3, 0120777}},
         "archive error: invalid Zip archive: Invalid UTF-8 as symlink target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "versions");
        EXPECT_EQ(failure(testing::raw_zip(c.entries)), c.message);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    // Another program may own a file of this name, so it counts as a failure only if it holds this
    // test's content.
    EXPECT_FALSE(fs::is_regular_file("/tmp/x") && read_file("/tmp/x") == "evil");
}

TEST_F(Extraction, LinkEntriesBecomeLinksOnlyFromUnixHosts) {
    // The fifth number in an entry is the host: 3 is Unix, 0 is MS-DOS. From the latter the data
    // "bin" becomes a file's content and not a link's target.
    ASSERT_TRUE(extract(testing::raw_zip({{"bin/", "", 0, 0, {}, 3, 040755},
                                          {"current", "bin", 0, 0, {}, 3, 0120777},
                                          {"dos-link", "bin", 0, 0, {}, 0, 0}})).has_value());
    EXPECT_TRUE(fs::is_symlink(destination / "current"));
    // The target is kept as the archive gives it, relative and not resolved.
    EXPECT_EQ(fs::read_symlink(destination / "current"), "bin");
    EXPECT_FALSE(fs::is_symlink(destination / "dos-link"));
    EXPECT_EQ(read_file(destination / "dos-link"), "bin");
}

#endif

// The archive with its one entry's compressed size saturated (0xFFFFFFFF) in both headers, as
// writers do when a ZIP64 field holds the real one, but without that field.
std::string saturated_compressed_size(std::string bytes) {
    // The signature that starts a central directory header. The archives passed in have one entry,
    // so the first match is the right one.
    const std::size_t central = bytes.find("PK\x01\x02");
    // The compressed size lies 18 bytes into the local header, which starts the archive, and 20
    // bytes into the central one. Four bytes replace four, so the second offset stays valid after
    // the first change.
    for (const std::size_t at : {std::size_t{18}, central + 20}) bytes.replace(at, 4, "\xFF\xFF\xFF\xFF");
    return bytes;
}

TEST_F(Extraction, BrokenOrUnsupportedEntriesStopWithTheirForm) {
    const struct { const char* name; std::string bytes; const char* message; } cases[] = {
        {"crc mismatch", testing::raw_zip({{"a", "data", 0, 0, 0x12345678u}}), "archive error: i/o error: Invalid checksum"},
        {"encrypted", testing::raw_zip({{"a", "data", 0, 1}}), "archive error: unsupported Zip archive: Password required to decrypt file"},
        {"method 12", testing::raw_zip({{"a", "data", 12}}), "archive error: unsupported Zip archive: Compression method not supported"},
        {"no end record", testing::raw_zip({{"a", "data"}}, true), "archive error: invalid Zip archive: Not a zip archive"},
        {"not a zip", "hello", "archive error: invalid Zip archive: Not a zip archive"},
        {"empty file", "", "archive error: invalid Zip archive: Not a zip archive"},
        {"size saturated, no ZIP64 field", testing::raw_zip({{"a", "data", 0, 0, {}, 3, 0100644, 0xFFFFFFFFu}}),
         "archive error: invalid Zip archive: Missing ZIP64 extra field for a saturated size or offset"},
        {"compressed size saturated, no ZIP64 field", saturated_compressed_size(testing::raw_zip({{"a", "data"}})),
         "archive error: invalid Zip archive: Missing ZIP64 extra field for a saturated size or offset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is not cleared between these cases, since only the message is compared.
        EXPECT_EQ(failure(c.bytes), c.message);
    }
}

TEST_F(Extraction, RefusesArchivesThatWouldUnpackToMoreThanTheyDeclareOrFit) {
    const std::string data(1000, 'z');
    // The last value of "b.bin" puts its header at offset 0, where the header of "a.bin" already
    // is, so both entries claim the same bytes.
    EXPECT_EQ(failure(testing::raw_zip({{"a.bin", data}, {"b.bin", data, 0, 0, {}, 3, 0100644, {}, 0}})),
              "archive error: invalid Zip archive: Overlapping entries");
    // The overlap is found before anything is written, so not even "a.bin" is there.
    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_EQ(failure(testing::raw_zip({{"a.bin", "0123456789", 0, 0, {}, 3, 0100644, 4}})),
              "archive error: invalid Zip archive: Entry larger than its declared size");
    // The file was created, but none of the ten bytes reached it once they exceeded the declared
    // four.
    EXPECT_EQ(fs::file_size(destination / "a.bin"), 0u);

    // Entries that declare almost 4 GiB each, more of them than the disk has room for.
    fs::remove_all(destination);
    // Asked at run time, so the test works on a disk of any size.
    const std::uint64_t free = fs::space(dir.path()).available;
    const std::uint64_t declared = 0xFFFFFFF0u;
    std::vector<RawEntry> huge;
    // One entry more than fits. With 10,000,000,000 bytes free the division gives 2, so three
    // entries are made, declaring 12,884,901,840 bytes. They carry no data, so the archive itself
    // stays small.
    for (std::uint64_t i = 0; i <= free / declared; ++i) huge.push_back({"part-" + std::to_string(i), "", 0, 0, {}, 3, 0100644, declared});
    const std::string message = failure(testing::raw_zip(huge));
    // Only the start is compared, because what follows the bracket is not fixed by the test.
    EXPECT_TRUE(message.starts_with("archive error: i/o error: not enough free space to unpack " +
                                    std::to_string(huge.size() * declared) + " bytes (")) << message;
    EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(Extraction, AFileWhereADirectoryIsNeededIsAFileSystemFailure) {
    // "a" is already a file when "a/b" needs it as a directory. The test is not limited to POSIX,
    // so the same text, with POSIX's error number 20, is expected on Windows as well.
    EXPECT_EQ(failure(testing::raw_zip({{"a", "file"}, {"a/b", "x"}})), "archive error: i/o error: Not a directory (os error 20)");
}

}  // namespace
}  // namespace druvanta
