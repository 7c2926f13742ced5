// Extraction keeps the outcome of unpacking one entry after another, with the work spread over
// threads: these archives make the threads race the checks of later entries.
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "druvanta/install.hpp"
#include "fakes.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::RawEntry;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

constexpr std::size_t kMiB = 1024 * 1024;

// Text-like bytes that deflate a little, different for each seed.
std::string content(std::size_t size, unsigned seed) {
    static const char* const words[] = {"engine ", "cuda ", "kernel ", "tensor ", "runtime ", "graph ", "0123 ", "\n"};
    // The standard fixes this generator's sequence, so a seed and size give the same bytes on
    // every run and platform.
    std::mt19937 random(seed);
    std::string out;
    // The loop ends once size is reached, and the longest word has 8 characters, so the text
    // overshoots by at most 7 bytes and never outgrows the reserve.
    out.reserve(size + 16);
    while (out.size() < size) {
        if (random() % 3 == 0) out += static_cast<char>('a' + random() % 26);
        else out += words[random() % 8];
    }
    // Cuts off what the last word added beyond the size, so that the length is exact.
    out.resize(size);
    return out;
}

// The data is already packed, so the unpacked size has to be declared separately. 8 is ZIP's
// number for deflate, 3 marks a Unix host and 0100644 is a regular file's mode.
RawEntry deflated(std::string name, const std::string& data) {
    return {std::move(name), testing::raw_deflate(data), 8, 0, testing::crc32_of(data), 3, 0100644,
            static_cast<std::uint32_t>(data.size())};
}

// A link's target is stored as the entry's data; the type bits in 0120777 are what make it a link.
RawEntry link(std::string name, std::string target) { return {std::move(name), std::move(target), 0, 0, {}, 3, 0120777}; }

class OrderedExtraction : public ::testing::Test {
protected:
    TempDir dir;
    fs::path destination = dir.path() / "versions" / "1.0.0";
    fs::path archive = dir.path() / "archive.zip";

    // Returns the error's text, or "extracted", so that one string comparison covers both
    // outcomes. The destination is not cleared here: a test that extracts twice removes it itself.
    std::string failure(const std::vector<RawEntry>& entries) {
        write_file(archive, testing::raw_zip(entries));
        // Room for any declared size, so that each entry's own data decides.
        const DiskSpace roomy{0, [](const fs::path&) -> Result<std::uint64_t> { return UINT64_MAX; }};
        const auto result = extract_archive(archive, destination, roomy);
        return result ? "extracted" : result.error().message();
    }
    // Every path below the destination, relative to it.
    std::set<std::string> tree() {
        std::set<std::string> paths;
        // The iterator does not descend into linked directories by default, so a link appears as
        // one path without what lies behind it.
        for (const auto& entry : fs::recursive_directory_iterator(destination)) {
            paths.insert(entry.path().lexically_relative(destination).generic_string());
        }
        return paths;
    }
};

TEST_F(OrderedExtraction, ALateFailureLeavesEveryEarlierEntryWholeAndNothingAfterIt) {
    std::vector<std::string> early;
    std::vector<RawEntry> before{{"early/", "", 0, 0, {}, 3, 040755}};
    for (unsigned i = 0; i < 4; ++i) {
        // Each file has its own seed and a length one byte apart from the next, so data written to
        // the wrong file would show.
        early.push_back(content(3 * kMiB + i, i));
        before.push_back(deflated("early/" + std::to_string(i) + ".bin", early.back()));
    }
    // These cover what a later entry can leave behind: a new directory with a file, a link, a file
    // in a directory that an earlier entry made, and a file at the top. None of them may remain.
    const std::vector<RawEntry> after{{"later/", "", 0, 0, {}, 3, 040755}, deflated("later/a.bin", content(2 * kMiB, 9)),
                                      link("later-link", "early"), {"early/after.bin", "after"}, {"zz.bin", "zz"}};
    const struct { const char* name; RawEntry failing; const char* message; } cases[] = {
        {"crc mismatch", {"late.bin", "data", 0, 0, 0x12345678u}, "archive error: i/o error: Invalid checksum"},
        {"corrupt stream", {"late.bin", std::string(64, '\xFF'), 8, 0, 0, 3, 0100644, 100},
         "archive error: i/o error: corrupt deflate stream"},
        {"path leaving the destination", {"../late.bin", "evil"}, "archive error: invalid Zip archive: Invalid file path"},
        {"more data than declared", {"late.bin", "0123456789", 0, 0, {}, 3, 0100644, 4},
         "archive error: invalid Zip archive: Entry larger than its declared size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the parent too, because the entry named "../late.bin" would land there and not
        // in the destination.
        fs::remove_all(dir.path() / "versions");
        std::vector<RawEntry> entries = before;
        entries.push_back(c.failing);
        entries.insert(entries.end(), after.begin(), after.end());
        EXPECT_EQ(failure(entries), c.message);
        for (unsigned i = 0; i < early.size(); ++i) {
            // 3 MiB each, so these may still be in work when the failing entry behind them is
            // found.
            EXPECT_EQ(read_file(destination / "early" / (std::to_string(i) + ".bin")), early[i]) << i;
        }
        auto paths = tree();
        paths.erase("late.bin");  // the failed entry's own file stays as far as it got
        EXPECT_EQ(paths, (std::set<std::string>{"early", "early/0.bin", "early/1.bin", "early/2.bin", "early/3.bin"}));
        // Where "../late.bin" would end up if it were followed from versions/1.0.0.
        EXPECT_FALSE(fs::exists(dir.path() / "versions" / "late.bin"));
    }
}

TEST_F(OrderedExtraction, ACrcMismatchInTheFirstEntryStopsEverythingAfterIt) {
    RawEntry first = deflated("first.bin", content(4 * kMiB, 1));
    // One flipped bit is sure to mismatch. Dereferencing is fine because deflated() always sets
    // the checksum.
    first.crc = *first.crc ^ 1;
    std::vector<RawEntry> entries{first};
    // Three hundred tiny files in the seven directories d0 to d6: quick to get through while the 4
    // MiB of the first entry are still being unpacked.
    for (int i = 0; i < 300; ++i) entries.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i), "small"});
    EXPECT_EQ(failure(entries), "archive error: i/o error: Invalid checksum");
    // The failed entry's own file stays, while the later files and their directories are gone.
    EXPECT_EQ(tree(), std::set<std::string>{"first.bin"});
}

// What later entries made is remembered in bounded memory; all of it still goes when an earlier
// entry fails, however many entries the checks ran ahead by.
TEST_F(OrderedExtraction, AFailureUndoesEveryLaterEntryEvenBeyondWhatIsRememberedAtOnce) {
    RawEntry first = deflated("first.bin", content(8 * kMiB, 2));
    first.crc = *first.crc ^ 1;
    std::vector<RawEntry> entries{first};
    // 6000 directories, and a file in every tenth of them, make 6600 entries after the failing
    // one. Each directory is separate, so undoing has to find them all.
    for (int i = 0; i < 6000; ++i) {
        entries.push_back({"d" + std::to_string(i) + "/", "", 0, 0, {}, 3, 040755});
        if (i % 10 == 0) entries.push_back({"d" + std::to_string(i) + "/f", "small"});
    }
    EXPECT_EQ(failure(entries), "archive error: i/o error: Invalid checksum");
    EXPECT_EQ(tree(), std::set<std::string>{"first.bin"});

    // A failure after more entries than that keeps all of them whole.
    fs::remove_all(destination);
    // The list still holds the entries of the first half and has to be emptied before the second
    // archive is built.
    entries.clear();
    // 5000 files over 50 directories, 100 in each. Every file holds its own number, so a mix-up
    // between them would show.
    for (int i = 0; i < 5000; ++i) entries.push_back({"k" + std::to_string(i % 50) + "/f" + std::to_string(i), std::to_string(i)});
    // The checksum given does not belong to "data", so the failure comes only here, after 5000
    // good entries.
    entries.push_back({"late.bin", "data", 0, 0, 0x12345678u});
    for (int i = 0; i < 100; ++i) entries.push_back({"after/f" + std::to_string(i), "never"});
    EXPECT_EQ(failure(entries), "archive error: i/o error: Invalid checksum");
    for (int i = 0; i < 5000; ++i) {
        // ASSERT stops at the first wrong file, where EXPECT could report thousands.
        ASSERT_EQ(read_file(destination / ("k" + std::to_string(i % 50)) / ("f" + std::to_string(i))), std::to_string(i)) << i;
    }
    EXPECT_FALSE(fs::exists(destination / "after"));
}

#if !defined(_WIN32)  // links any user may make: POSIX (Wine 8 makes none)
TEST_F(OrderedExtraction, AFileThroughALinkIsRefusedWhileEarlierDataIsStillBeingWritten) {
    const std::string big = content(6 * kMiB, 3);
    // The link points to the directory the big file is written to, so following it would put "x"
    // beside that file. The refusal has to wait for the big file and still take effect before
    // "after.txt".
    EXPECT_EQ(failure({deflated("early/big.bin", big), link("lnk", "early"), {"lnk/x", "evil"}, {"after.txt", "never"}}),
              "archive error: invalid Zip archive: Invalid base path");
    EXPECT_EQ(read_file(destination / "early" / "big.bin"), big);
    // Neither "early/x" nor "after.txt" is there, while the link, which came before the failing
    // entry, stays.
    EXPECT_EQ(tree(), (std::set<std::string>{"early", "early/big.bin", "lnk"}));
    EXPECT_TRUE(fs::is_symlink(destination / "lnk"));
}

#endif

TEST_F(OrderedExtraction, ManyEmptyEntriesAllArriveEmpty) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "d" + std::to_string(i % 30) + "/e" + std::to_string(i);
        // Odd entries hold a real deflate stream that unpacks to nothing; even ones are stored
        // without a byte.
        entries.push_back(i % 2 ? deflated(name, "") : RawEntry{name, ""});
    }
    entries.push_back({"no-data-deflated", "", 8});  // a deflated entry without a byte of data
    ASSERT_EQ(failure(entries), "extracted");
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(entry.file_size(), 0u) << entry.path();
    }
    // The names are all distinct, so the 3000 entries of the loop and the one added after it give
    // 3001 files.
    EXPECT_EQ(files, entries.size());
}

TEST_F(OrderedExtraction, EntriesLargerThanAnyBufferArriveWhole) {
    // The odd lengths leave a partial last piece for a buffer of any power-of-two size above one
    // byte.
    const std::string deflated_data = content(5 * kMiB + 1, 5);
    const std::string stored_data = content(3 * kMiB + 7, 6);
    ASSERT_EQ(failure({deflated("big/deflated.bin", deflated_data), {"big/stored.bin", stored_data}}), "extracted");
    EXPECT_EQ(read_file(destination / "big" / "deflated.bin"), deflated_data);
    EXPECT_EQ(read_file(destination / "big" / "stored.bin"), stored_data);
}

TEST_F(OrderedExtraction, ALaterSameNamedEntryWaitsForTheEarlierOne) {
    // The second entry is five bytes and could be written long before the first one's 4 MiB, so
    // only keeping their order lets "later" win.
    ASSERT_EQ(failure({deflated("a.bin", content(4 * kMiB, 7)), {"a.bin", "later"}}), "extracted");
    EXPECT_EQ(read_file(destination / "a.bin"), "later");
    // When the earlier one fails, the later one never replaces it.
    fs::remove_all(destination);
    const std::string first = content(4 * kMiB, 8);
    RawEntry broken = deflated("a.bin", first);
    broken.crc = *broken.crc ^ 1;
    EXPECT_EQ(failure({broken, {"a.bin", "later"}}), "archive error: i/o error: Invalid checksum");
    // The checksum can be judged only after the last byte, so the failed file holds the whole
    // content.
    EXPECT_EQ(read_file(destination / "a.bin"), first);
}

// Where entries' data and their headers disagree, the outcome is the ZIP reader's.
TEST_F(OrderedExtraction, DataThatDisagreesWithItsHeadersEndsAsTheZipReaderEndsIt) {
    const std::string text = content(20000, 4);
    const std::string stream = testing::raw_deflate(text);
    const std::uint32_t crc = testing::crc32_of(text);
    const auto size = static_cast<std::uint32_t>(text.size());
    // The size the file must have afterwards is in "written"; npos leaves it unchecked. Data
    // beyond the declared size stops before any of it is written: 20000 bytes declared as 100
    // leave 0. Data that falls short is written first: declared as 20005, all 20000 are there.
    // When the checksum is wrong and the data is short too, the checksum is what gets reported.
    const struct { const char* name; RawEntry entry; const char* outcome; std::size_t written; } cases[] = {
        {"stream cut short", {"a", stream.substr(0, stream.size() / 2), 8, 0, crc, 3, 0100644, size},
         "archive error: i/o error: Invalid checksum", std::string::npos},
        {"bytes after the stream", {"a", stream + "trailing", 8, 0, crc, 3, 0100644, size}, "extracted", text.size()},
        {"more than declared", {"a", stream, 8, 0, crc, 3, 0100644, 100},
         "archive error: invalid Zip archive: Entry larger than its declared size", 0},
        // Fewer bytes than declared are refused, deflated as well as stored: the free-space check
        // trusts the declared sizes.
        {"less than declared", {"a", stream, 8, 0, crc, 3, 0100644, size + 5},
         "archive error: invalid Zip archive: Zip archive inconsistent", text.size()},
        {"crc mismatch", {"a", stream, 8, 0, crc ^ 1, 3, 0100644, size}, "archive error: i/o error: Invalid checksum",
         text.size()},
        {"stored shorter than declared", {"a", "abcd", 0, 0, {}, 3, 0100644, 10},
         "archive error: invalid Zip archive: Zip archive inconsistent", 4},
        {"no data bytes but a declared size", {"a", "", 8, 0, 0x1234u, 3, 0100644, 10},
         "archive error: invalid Zip archive: Zip archive inconsistent", 0},
        {"no data bytes and nothing declared", {"a", "", 8, 0, 0x1234u, 3, 0100644, 0}, "extracted", 0},
        {"five bytes declared as 4 GiB", {"a", testing::raw_deflate("hello"), 8, 0, testing::crc32_of("hello"), 3, 0100644,
                                          0xFFFFFFF0u},
         "archive error: invalid Zip archive: Zip archive inconsistent", 5},
        {"stored with a wrong crc and short", {"a", "abcd", 0, 0, 5, 3, 0100644, 10},
         "archive error: i/o error: Invalid checksum", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "versions");
        EXPECT_EQ(failure({c.entry}), c.outcome);
        if (c.written != std::string::npos) {
            EXPECT_EQ(fs::file_size(destination / "a"), c.written);
        }
    }
}

}  // namespace
}  // namespace druvanta
