// Unpacking while the archive arrives must end exactly as unpacking the downloaded file: the
// same files, modes and links, or the same error. Each archive here goes both ways.
#include <cstdlib>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "druvanta/install.hpp"
#include "druvanta/utf8_path.hpp"
#include "fakes.hpp"
#include "install/streaming_unpack.hpp"
#include "temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace druvanta {
namespace {

using testing::RawEntry;
using testing::TempDir;

using testing::tree_snapshot;

struct Outcome {
    std::string result;  // "extracted" or the error text
    std::map<std::string, std::string> tree;
    std::optional<UnpackPath> path;
};

class StreamingUnpackTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path archive = dir.path() / "archive.zip";
    // Beside both destinations: whatever an archive says, neither way may change it.
    const fs::path canary = dir.path() / "canary";
    std::map<std::string, std::string> canary_before;

    void SetUp() override {
        testing::make_canary(canary);
        canary_before = tree_snapshot(canary);
    }
    void TearDown() override { EXPECT_EQ(tree_snapshot(canary), canary_before); }

    Outcome classic(const std::string& bytes) {
        testing::write_file(archive, bytes);
        const fs::path destination = dir.path() / "classic";
        fs::remove_all(destination);
        const auto result = extract_archive(archive, destination);
        EXPECT_EQ(tree_snapshot(canary), canary_before) << "extracted";
        return {result ? "extracted" : result.error().message(), tree_snapshot(destination), std::nullopt};
    }
    // The bytes arrive in pieces of varying size, as from the network.
    Outcome streamed(const std::string& bytes, unsigned seed) {
        testing::write_file(archive, bytes);
        const fs::path destination = dir.path() / "streamed";
        fs::remove_all(destination);
        auto unpack = StreamingUnpack::start(destination, DiskSpace{});
        std::mt19937 random(seed);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + random() % (seed % 2 ? 70000 : 300));
            unpack->add(std::string_view(bytes).substr(at, n));
            at += n;
        }
        file_system::InputFile archive_file = file_system::InputFile::open(archive).value();
        const auto result = unpack->complete(archive_file);
        EXPECT_EQ(tree_snapshot(canary), canary_before) << "streamed, seed " << seed;
        Outcome outcome{result ? "extracted" : result.error().message(), tree_snapshot(destination), std::nullopt};
        if (result) outcome.path = *result;
        return outcome;
    }
    // Both ways agree; answers how the streaming one ended.
    std::optional<UnpackPath> agree(const std::string& bytes) {
        const Outcome expected = classic(bytes);
        std::optional<UnpackPath> path;
        for (unsigned seed = 1; seed <= 2; ++seed) {
            const Outcome got = streamed(bytes, seed);
            EXPECT_EQ(got.result, expected.result) << "seed " << seed;
            EXPECT_EQ(got.tree, expected.tree) << "seed " << seed;
            path = got.path;
        }
        return path;
    }
};

RawEntry deflated(std::string name, const std::string& data, std::uint32_t mode = 0100644) {
    return {std::move(name), testing::raw_deflate(data), 8, 0, testing::crc32_of(data), 3, mode,
            static_cast<std::uint32_t>(data.size())};
}

std::string text(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) out += "word" + std::to_string(random() % 1000) + (random() % 9 ? " " : "\n");
    out.resize(size);
    return out;
}

TEST_F(StreamingUnpackTest, PlainArchivesAreUnpackedAsTheyArriveWithTheirModes) {
    std::vector<RawEntry> many;
    for (int i = 0; i < 2000; ++i) many.push_back(deflated("d" + std::to_string(i % 13) + "/f" + std::to_string(i), text(i % 700, i)));
    const struct { const char* name; std::string bytes; } cases[] = {
        {"stored and deflated, executable and not, directories",
         testing::raw_zip({{"bin/", "", 0, 0, {}, 3, 040755}, deflated("bin/tool", text(300000, 1), 0100755),
                           {"lib/data.bin", "data", 0, 0, {}, 3, 0100666}, {"setuid", "s", 0, 0, {}, 3, 0104777},
                           {"empty/", ""}, {"empty.txt", ""}, {"dos", "d", 0, 0, {}, 0, 0}})},
        {"large entries", testing::raw_zip({deflated("big/a.bin", text(5 * 1024 * 1024 + 3, 2)),
                                            {"big/b.bin", text(3 * 1024 * 1024 + 1, 3)}})},
        {"many small entries", testing::raw_zip(many)},
        {"links among the files",
         testing::raw_zip({{"lib/", "", 0, 0, {}, 3, 040755}, deflated("lib/libx.so.1", text(5000, 8), 0100755),
                           {"lib/libx.so", "libx.so.1", 0, 0, {}, 3, 0120777}, {"up", "../elsewhere", 0, 0, {}, 3, 0120777}})},
        {"written by libzip", testing::deflate_zip({{"e/", ""}, {"e/x", text(70000, 4), 0100755}, {"y", "y"}}, dir.path())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(agree(c.bytes), UnpackPath::Streamed);
    }
}

TEST_F(StreamingUnpackTest, HostileAndBrokenArchivesEndAsTheDownloadedFileDoes) {
    const std::string data(1000, 'z');
    const std::string body = text(20000, 5);
    const std::string stream = testing::raw_deflate(body);
    const std::uint32_t crc = testing::crc32_of(body);
    const auto size = static_cast<std::uint32_t>(body.size());
    const std::string large = text(3 * 1024 * 1024, 9);
    const std::string large_stream = testing::raw_deflate(large);
    const std::uint32_t large_crc = testing::crc32_of(large);
    const auto large_size = static_cast<std::uint32_t>(large.size());
    const struct { const char* name; std::string bytes; } cases[] = {
        {"climbs out", testing::raw_zip({{"first.txt", "kept"}, {"../x", "evil"}, {"after.txt", "never"}})},
        {"absolute", testing::raw_zip({{"first.txt", "kept"}, {"/abs", "evil"}})},
        {"drive", testing::raw_zip({{"C:\\x", "evil"}})},
        {"dots inside", testing::raw_zip({{"a/./b/../c.txt", "c"}, {"a\\d.txt", "d"}})},
        {"link then through it", testing::raw_zip({{"inner/", "", 0, 0, {}, 3, 040755}, {"link", "inner", 0, 0, {}, 3, 0120777},
                                                   {"link/x", "evil"}})},
        {"link climbing out", testing::raw_zip({{"out", "../../..", 0, 0, {}, 3, 0120777}, {"out/x", "evil"}})},
        // Links out of the destination, then entries through them.
        {"link out to the canary, then a mode through it",
         testing::raw_zip({{"out", "../canary", 0, 0, {}, 3, 0120777}, {"out/id_key", "x", 0, 0, {}, 3, 0100755}})},
        {"absolute link to the canary, then a link through it",
         testing::raw_zip({{"out", canary.string(), 0, 0, {}, 3, 0120777}, {"out/key", "../elsewhere", 0, 0, {}, 3, 0120777}})},
        // Only the central directory names the entries through the link: the local headers
        // unpack cleanly, so the stream reaches the directory.
        {"the directory alone makes a link out and passes through it",
         testing::raw_zip({{"out", "../canary", 0, 0, {}, 3, 0120777},
                           {"ouX/id_key", "x", 0, 0, {}, 3, 0100755, {}, {}, "out/id_key"},
                           {"ouX/run.sh", "y", 0, 0, {}, 3, 0100755, {}, {}, "out/run.sh"},
                           {"ouX/deep/config", "z", 0, 0, {}, 3, 0100755, {}, {}, "out/deep/config"},
                           {"ouX/key", "../elsewhere", 0, 0, {}, 3, 0120777, {}, {}, "out/key"}})},
        {"the directory alone makes an absolute link out and passes through it",
         testing::raw_zip({{"out", canary.string(), 0, 0, {}, 3, 0120777},
                           {"ouX/id_key", "x", 0, 0, {}, 3, 0100755, {}, {}, "out/id_key"},
                           {"ouX/key", "../elsewhere", 0, 0, {}, 3, 0120777, {}, {}, "out/key"}})},
        {"a plain link", testing::raw_zip({{"bin/", "", 0, 0, {}, 3, 040755}, {"current", "bin", 0, 0, {}, 3, 0120777}})},
        {"a link target too long", testing::raw_zip({{"l", std::string(70000, 'a'), 0, 0, {}, 3, 0120777}})},
        {"a link target not in UTF-8", testing::raw_zip({{"l", "\xff\xfe", 0, 0, {}, 3, 0120777}})},
        {"a link named as a directory", testing::raw_zip({{"d/", "", 0, 0, {}, 3, 0120777}, {"d/x", "x"}})},
        {"same name twice", testing::raw_zip({{"a.txt", "first"}, {"./a.txt", "second"}})},
        {"file where a directory is needed", testing::raw_zip({{"a", "file"}, {"a/b", "x"}})},
        {"crc mismatch", testing::raw_zip({{"ok", "fine"}, {"a", "data", 0, 0, 0x12345678u}})},
        {"encrypted", testing::raw_zip({{"a", "data", 0, 1}})},
        {"data descriptor flag", testing::raw_zip({{"a", "data", 0, 8}})},
        {"method 12", testing::raw_zip({{"a", "data", 12}})},
        {"no end record", testing::raw_zip({{"a", "data"}}, true)},
        {"not a zip", "hello"},
        {"empty file", ""},
        {"overlapping", testing::raw_zip({{"a.bin", data}, {"b.bin", data, 0, 0, {}, 3, 0100644, {}, 0}})},
        {"stored larger than declared", testing::raw_zip({{"a.bin", "0123456789", 0, 0, {}, 3, 0100644, 4}})},
        {"size saturated without its ZIP64 field", testing::raw_zip({{"a", "data", 0, 0, {}, 3, 0100644, 0xFFFFFFFFu}})},
        {"stream cut short", testing::raw_zip({{"a", stream.substr(0, stream.size() / 2), 8, 0, crc, 3, 0100644, size}})},
        {"bytes after the stream", testing::raw_zip({{"a", stream + "trailing", 8, 0, crc, 3, 0100644, size}})},
        {"deflated more than declared", testing::raw_zip({{"a", stream, 8, 0, crc, 3, 0100644, 100}})},
        {"deflated less than declared", testing::raw_zip({{"a", stream, 8, 0, crc, 3, 0100644, size + 5}})},
        {"no data but a size", testing::raw_zip({{"a", "", 8, 0, 0x1234u, 3, 0100644, 10}})},
        {"no data and no size", testing::raw_zip({{"a", "", 8, 0, 0x1234u, 3, 0100644, 0}})},
        {"corrupt stream", testing::raw_zip({{"a", std::string(64, '\xFF'), 8, 0, 0, 3, 0100644, 100}})},
        // Entries that span many blocks.
        {"large, stored, crc mismatch", testing::raw_zip({{"ok", "fine"}, {"big", large, 0, 0, 0x12345678u}, {"after", "x"}})},
        {"large, deflated, cut short",
         testing::raw_zip({{"ok", "fine"}, {"big", large_stream.substr(0, large_stream.size() / 2), 8, 0, large_crc, 3, 0100644, large_size}})},
        {"large, deflated, crc mismatch", testing::raw_zip({{"big", large_stream, 8, 0, large_crc ^ 1, 3, 0100644, large_size}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agree(c.bytes);
    }
}

// The slow path says why it was taken, as a front end would print it; the fast path says nothing.
TEST_F(StreamingUnpackTest, TheSlowPathSaysWhyItWasTaken) {
    const std::string body = text(20000, 5);
    const std::string stream = testing::raw_deflate(body);
    const std::uint32_t crc = testing::crc32_of(body);
    const auto size = static_cast<std::uint32_t>(body.size());
    const struct { const char* name; std::string bytes; std::optional<StreamStop> reason; const char* text; } cases[] = {
        {"plain", testing::raw_zip({{"a/b.txt", "b"}, {"run", "x", 0, 0, {}, 3, 0100755}}), std::nullopt, ""},
        {"data descriptor", testing::raw_zip({{"a", "data", 0, 8}}), StreamStop::DataDescriptor, "a data descriptor"},
        {"encrypted", testing::raw_zip({{"a", "data", 0, 1}}), StreamStop::Encrypted, "an encrypted entry"},
        {"method 12", testing::raw_zip({{"a", "data", 12}}), StreamStop::Method,
         "a compression method other than stored and deflate"},
        {"same name twice", testing::raw_zip({{"a.txt", "first"}, {"./a.txt", "second"}}), StreamStop::NameSeenTwice,
         "a name seen twice"},
        {"file where a directory is needed", testing::raw_zip({{"a", "file"}, {"a/b", "x"}}), StreamStop::NameSeenTwice,
         "a name seen twice"},
        {"climbs out", testing::raw_zip({{"../x", "evil"}}), StreamStop::UnsafeName, "an unsafe entry name"},
        {"directory names another entry", testing::raw_zip({{"a", "x", 0, 0, {}, 3, 0100644, {}, {}, "b"}}),
         StreamStop::DirectoryDisagrees, "a central directory that disagrees with the local headers"},
        {"crc mismatch", testing::raw_zip({{"a", "data", 0, 0, 0x12345678u}}), StreamStop::DataDisagrees,
         "data that disagrees with its header"},
        {"bytes after the stream", testing::raw_zip({{"a", stream + "trailing", 8, 0, crc, 3, 0100644, size}}),
         StreamStop::DataDisagrees, "data that disagrees with its header"},
        {"no end record", testing::raw_zip({{"a", "data"}}, true), StreamStop::ArchiveRefused,
         "an archive the ZIP reader refuses"},
        {"no local header first", "PK\x05\x06" + std::string(18, '\0'), StreamStop::UnexpectedRecord,
         "a record other than a local header before the central directory"},
        {"a plain link", testing::raw_zip({{"bin/", "", 0, 0, {}, 3, 040755}, {"current", "bin", 0, 0, {}, 3, 0120777}}),
         std::nullopt, ""},
        {"a link target not in UTF-8", testing::raw_zip({{"l", "\xff\xfe", 0, 0, {}, 3, 0120777}}), StreamStop::LinkTarget,
         "a link target left to the extraction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(archive, c.bytes);
        const fs::path destination = dir.path() / "streamed";
        fs::remove_all(destination);
        auto unpack = StreamingUnpack::start(destination, DiskSpace{});
        unpack->add(c.bytes);
        file_system::InputFile archive_file = file_system::InputFile::open(archive).value();
        (void)unpack->complete(archive_file);
        EXPECT_EQ(unpack->stop_reason(), c.reason);
        EXPECT_EQ(c.reason ? stream_stop_text(*c.reason) : "", c.text);
    }
}

// A control byte but tab, line feed and carriage return is read by the ZIP reader as code page
// 437's glyph in an unflagged name, and makes it refuse an archive that flags its names as
// UTF-8: the stream, which reads the raw name, leaves both to it.
TEST_F(StreamingUnpackTest, AControlByteInANameEndsAsTheZipReaderReadsIt) {
    const struct { const char* name; std::uint16_t flags; const char* result; std::optional<std::string> file; } cases[] = {
        {"unflagged", 0, "extracted", "a\u263Az\u25BC"},
        {"flagged as UTF-8", 0x800, "archive error: invalid Zip archive: Zip archive inconsistent", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = testing::raw_zip({{"a\x01z\x1F", "data", 0, c.flags}});
        agree(bytes);
        const Outcome outcome = classic(bytes);
        EXPECT_EQ(outcome.result, c.result);
        ASSERT_EQ(outcome.tree.size(), c.file ? 1u : 0u);
        if (!c.file) continue;
        EXPECT_TRUE(outcome.tree.begin()->second.ends_with(" file data"));
        // On Windows the unpacking still makes an entry's path from its name byte by byte, not
        // read as UTF-8, so there the name is not yet the reader's.
        if (Platform::host().file_names == FileNames::Posix) {
            EXPECT_EQ(outcome.tree.begin()->first, *c.file);
        }
    }
}

// Windows takes names that differ only in letter case for one name, at every step of a path: two
// entries that would be one file or directory there are refused before anything is written,
// both ways, folded as Windows folds letters (not ASCII only, and ordinal: "ß" is no "SS").
// Elsewhere they are two names. The same name written twice is no clash: the later one wins.
TEST_F(StreamingUnpackTest, NamesThatDifferOnlyInCaseAreRefusedWhereTheyAreOneName) {
    const bool one_name = Platform::host().file_names == FileNames::Windows;
    std::vector<RawEntry> small_twice;
    for (int i = 0; i < 200; ++i) small_twice.push_back(deflated("d/f" + std::to_string(i), text(100 + i, i)));
    for (int i = 0; i < 200; ++i) small_twice.push_back(deflated("D/F" + std::to_string(i), "second " + std::to_string(i)));
    const std::string large = text(3 * 1024 * 1024, 11);
    const auto utf8 = [](std::string name, std::string data) { return RawEntry{std::move(name), std::move(data), 0, 0x800}; };
    const struct {
        const char* name;
        std::string bytes;
        bool clash;         // where names differing in case are one
        std::size_t paths;  // files and directories unpacked where the archive is not refused
    } cases[] = {
        {"upper, then lower", testing::raw_zip({{"first.txt", "first"}, {"A.txt", "upper"}, {"a.txt", "lower"}}), true, 3},
        {"accented letters",
         testing::raw_zip({{"first.txt", "first"}, utf8("\xC3\x89.txt", "upper"), utf8("\xC3\xA9.txt", "lower")}), true, 3},
        {"Greek and Cyrillic", testing::raw_zip({utf8("\xCE\xA3/\xD0\x94", "upper"), utf8("\xCF\x83/\xD0\xB4", "lower")}), true,
         4},
        {"a directory on the way", testing::raw_zip({{"Dir/a", "1"}, {"dir/a", "2"}}), true, 4},
        {"directories on the way, different files", testing::raw_zip({{"Dir/a", "1"}, {"dir/b", "2"}}), true, 4},
        {"directory entries", testing::raw_zip({{"Lib/", ""}, {"lib/a", "a"}, {"LIB/b", "b"}}), true, 5},
        {"a file, then a directory", testing::raw_zip({{"a", "file"}, {"A/b", "x"}}), true, 3},
        {"a stored file, then deflated", testing::raw_zip({{"Readme.txt", "first"}, deflated("README.TXT", "second")}), true,
         2},
        {"a large file, then a small one", testing::raw_zip({deflated("big.bin", large), {"BIG.bin", "small"}}), true, 2},
        {"small files the worker fills", testing::raw_zip(small_twice), true, 402},
        {"sharp s and SS", testing::raw_zip({utf8("stra\xC3\x9F" "e", "1"), {"STRASSE", "2"}}), false, 2},
        {"the same name twice", testing::raw_zip({{"a.txt", "first"}, {"./a.txt", "second"}}), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agree(c.bytes);
        const Outcome outcome = classic(c.bytes);
        if (one_name && c.clash) {
            EXPECT_EQ(outcome.result, "archive error: invalid Zip archive: Duplicate file name");
            EXPECT_TRUE(outcome.tree.empty());
        } else {
            EXPECT_EQ(outcome.result, "extracted");
            EXPECT_EQ(outcome.tree.size(), c.paths);
        }
    }
}

// Where the local headers and the central directory disagree, the directory decides, as it
// does for the downloaded file: what was unpacked from the headers is not kept.
TEST_F(StreamingUnpackTest, HeadersThatDisagreeWithTheDirectoryAreNotKept) {
    const std::string good = testing::raw_zip({{"name-a", "aaaa"}, {"b", "bbbb"}});
    const std::size_t central = good.find("PK\x01\x02");
    struct Edit { const char* name; std::size_t at; char byte; };
    // The first local header's name and CRC-32, and the first central entry's CRC-32 and name:
    // the streamed entry looks fine either way, but one of the two sides differs.
    const Edit edits[] = {{"local name", 30, 'N'}, {"local crc", 14, '\x01'}, {"central crc", central + 16, '\x01'},
                          {"central name", central + 46, 'N'}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        std::string bytes = good;
        bytes[e.at] = e.byte;
        EXPECT_NE(agree(bytes), UnpackPath::Streamed);
    }
}

std::uint64_t read_le(const std::string& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void put_le(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The archive's end in the ZIP64 form writers use beyond 65,535 entries: a ZIP64 end record and
// its locator, then an end record whose fields say "see there".
std::string with_zip64_end(const std::string& bytes) {
    const std::size_t end = bytes.size() - 22;
    const std::uint64_t entries = read_le(bytes, end + 10, 2);
    const std::uint64_t size = read_le(bytes, end + 12, 4);
    const std::uint64_t offset = read_le(bytes, end + 16, 4);
    std::string out = bytes.substr(0, end);
    put_le(out, 0x06064b50, 4);
    put_le(out, 44, 8);
    put_le(out, 45, 2);
    put_le(out, 45, 2);
    put_le(out, 0, 8);
    put_le(out, entries, 8);
    put_le(out, entries, 8);
    put_le(out, size, 8);
    put_le(out, offset, 8);
    put_le(out, 0x07064b50, 4);
    put_le(out, 0, 4);
    put_le(out, end, 8);
    put_le(out, 1, 4);
    put_le(out, 0x06054b50, 4);
    put_le(out, 0, 4);
    put_le(out, 0xFFFF, 2);
    put_le(out, 0xFFFF, 2);
    put_le(out, 0xFFFFFFFF, 4);
    put_le(out, 0xFFFFFFFF, 4);
    put_le(out, 0, 2);
    return out;
}

// The first central entry with an extra field added, the end record counting it.
std::string with_central_extra(const std::string& bytes, const std::string& extra) {
    const std::size_t central = bytes.find("PK\x01\x02");
    const std::size_t name_length = read_le(bytes, central + 28, 2);
    std::string out = bytes.substr(0, central + 30);
    put_le(out, read_le(bytes, central + 30, 2) + extra.size(), 2);
    out += bytes.substr(central + 32, 14 + name_length) + extra + bytes.substr(central + 46 + name_length);
    const std::size_t end = out.size() - 22;
    std::string sized = out.substr(0, end + 12);
    put_le(sized, read_le(out, end + 12, 4) + extra.size(), 4);
    return sized + out.substr(end + 16);
}

std::string extra_field(std::uint16_t id, const std::string& data) {
    std::string out;
    put_le(out, id, 2);
    put_le(out, data.size(), 2);
    return out + data;
}

// The end of an archive in its other forms, and the directory fields the ZIP reader takes
// meaning from, end exactly as the downloaded file does.
TEST_F(StreamingUnpackTest, EveryFormOfTheArchivesEndEndsAsTheDownloadedFileDoes) {
    const std::vector<RawEntry> entries = {{"bin/", "", 0, 0, {}, 3, 040755}, deflated("bin/tool", text(9000, 6), 0100755),
                                           {"share/readme", "read me"}};
    const std::string plain = testing::raw_zip(entries);
    std::string unicode_path;
    put_le(unicode_path, 1, 1);
    put_le(unicode_path, testing::crc32_of("bin/"), 4);
    unicode_path += "b\xC3\xAEn/";
    std::string stray_end = testing::raw_zip({{"a", "PK\x05\x06" + std::string(40, '\0')}, {"b", "b"}});
    // More names of executables than the stream keeps until the digest matched: the ZIP reader
    // judges the directory and gives the modes instead.
    std::vector<RawEntry> executables;
    for (int i = 0; i < 9000; ++i) executables.push_back({"bin/" + std::string(120, 'x') + std::to_string(i), "", 0, 0, {}, 3, 0100755});
    const struct { const char* name; std::string bytes; bool streamed; } cases[] = {
        {"ZIP64 end records", with_zip64_end(plain), true},
        {"timestamps in the directory", with_central_extra(plain, extra_field(0x5455, std::string(5, '\1'))), true},
        {"a unicode path in the directory", with_central_extra(plain, extra_field(0x7075, unicode_path)), false},
        {"an extra field cut short", with_central_extra(plain, extra_field(0x5455, "abcd").substr(0, 6)), false},
        {"a ZIP64 field no size needs", with_central_extra(plain, extra_field(0x0001, std::string(8, '\0'))), false},
        {"bytes after the end", plain + "trailing", false},
        {"a comment", plain.substr(0, plain.size() - 2) + "\x05" + std::string(1, '\0') + "notes", false},
        {"a second end record in the last entry", stray_end, false},
#if !defined(_WIN32)  // Windows files have no modes, and under Wine this many files take minutes
        {"more executables than the stream keeps names for", testing::raw_zip(executables), false},
#endif
        {"a name that ends like a ZIP64 locator", testing::raw_zip({{"a", "a"}, {std::string("PK\x06\x07", 4) + "0123456789abcdef", "b"}}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = agree(c.bytes);
        if (c.streamed) {
            EXPECT_EQ(path, UnpackPath::Streamed);
        }
    }
}

// Once the directory arrived and agrees, the file's entries are not read again: only its last
// bytes are, where the ZIP reader would look for the end record.
TEST_F(StreamingUnpackTest, APlainArchiveIsNotReadBackBeyondItsLastBytes) {
    std::vector<RawEntry> many;
    for (int i = 0; i < 3000; ++i) many.push_back(deflated("d/f" + std::to_string(i), text(200 + i % 900, i)));
    many.push_back({"d/run", text(1000, 7), 0, 0, {}, 3, 0100755});
    for (const std::string& bytes : {testing::raw_zip(many), with_zip64_end(testing::raw_zip(many))}) {
        const Outcome expected = classic(bytes);
        ASSERT_GT(bytes.size(), 3 * 128 * 1024u);
        const fs::path destination = dir.path() / "streamed";
        fs::remove_all(destination);
        auto unpack = StreamingUnpack::start(destination, DiskSpace{});
        unpack->add(bytes);
        // Everything before the last 128 KiB is gone from the file.
        testing::write_file(archive, std::string(bytes.size() - 128 * 1024, '\0') + bytes.substr(bytes.size() - 128 * 1024));
        file_system::InputFile archive_file = file_system::InputFile::open(archive).value();
        const auto result = unpack->complete(archive_file);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(*result, UnpackPath::Streamed);
        EXPECT_EQ(tree_snapshot(destination), expected.tree);
    }
}

// The archives in the directory DRUVANTA_ARCHIVE_CORPUS names go both ways too: the build names
// the fuzzer's corpus kept in fuzz/corpus/archive (scripts/fuzz grows build/fuzz/corpus/archive).
TEST_F(StreamingUnpackTest, EveryArchiveOfACorpusEndsTheSameBothWays) {
    const char* corpus = std::getenv("DRUVANTA_ARCHIVE_CORPUS");
    if (!corpus) GTEST_SKIP() << "DRUVANTA_ARCHIVE_CORPUS names no corpus";
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        agree(testing::read_file(entry.path()));
    }
}

}  // namespace
}  // namespace druvanta
