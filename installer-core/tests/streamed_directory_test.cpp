// The reader of the central directory as it arrives after the last local header.
#include <cstring>

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "install/streamed_directory.hpp"
#include "install/zip_records.hpp"

namespace druvanta {
namespace {

using namespace zip_records;
using testing::RawEntry;

// The bytes from an offset on, as the stream hands them.
class StringBytes : public ArchiveBytes {
public:
    // The offset must not lie beyond the end of the bytes: read_exactly subtracts it as an
    // unsigned number, which would wrap to a huge remainder.
    StringBytes(std::string bytes, std::size_t at) : m_bytes(std::move(bytes)), m_at(at) {}
    // A read is all or nothing: when too few bytes remain, neither the buffer nor the position
    // changes.
    bool read_exactly(unsigned char* into, std::size_t size) override {
        if (m_bytes.size() - m_at < size) return false;
        std::memcpy(into, m_bytes.data() + m_at, size);
        m_at += size;
        return true;
    }
    bool at_end() override { return m_at == m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_at;
};

// Reads the local headers as the stream does, into unpacked; answers the directory's offset.
std::size_t read_local_headers(const std::string& zip, EntryLedger& unpacked) {
    std::size_t at = 0;
    // The walk ends at the first four bytes that are not a local header's signature, which in
    // these archives is where the directory begins. Each step skips the fixed header, the name,
    // the extra field and the data, so a stored one-byte file with a one-byte name and no extra
    // field takes 30 + 1 + 0 + 1 = 32 bytes.
    while (little_endian(zip, at, 4) == kLocalSignature) {
        const LocalHeader header = local_header(reinterpret_cast<const unsigned char*>(zip.data()) + at);
        // The ledger takes a flag for deflate, which is method 8; any other method is recorded the
        // same way as stored.
        unpacked.add(zip.substr(at + kLocalSize, header.name_length), header.method == 8, header.crc, header.compressed,
                     header.size, at);
        at += kLocalSize + header.name_length + header.extra_length + header.compressed;
    }
    return at;
}

// Fills the ledger from the local headers, then lets the reader judge the directory against it.
// Text in after is appended behind the whole archive, so it follows the end record.
StreamedEnd read(const std::string& zip, const std::string& after = "") {
    EntryLedger unpacked;
    const std::size_t directory_at = read_local_headers(zip, unpacked);
    EXPECT_EQ(little_endian(zip, directory_at, 4), kCentralSignature);
    // The reader starts just past the four signature bytes, as if the stream had already consumed
    // them to recognise the directory, while directory_at still names the offset of the signature
    // itself.
    StringBytes bytes(zip + after, directory_at + 4);
    return read_streamed_directory(bytes, directory_at, unpacked);
}

TEST(StreamedDirectory, APlainDirectoryAgreesAndListsTheChangesForLater) {
    // Of the five entries only bin/tool, an executable file, and current, a link, need something
    // done later. The directory, the plain file and the entry without a mode add nothing, and the
    // two changes keep the directory's order.
    const StreamedEnd end = read(testing::raw_zip({{"bin/", "", 0, 0, {}, 3, 040755},
                                                   {"bin/tool", "x", 0, 0, {}, 3, 0100755},
                                                   {"data", "y"},
                                                   {"current", "bin", 0, 0, {}, 3, 0120777},
                                                   {"dos.exe", "z", 0, 0, {}, 0, 0}}));
    EXPECT_EQ(end.verdict, DirectoryVerdict::Agrees);
    EXPECT_FALSE(end.zip64);
    ASSERT_EQ(end.changes.size(), 2u);
    EXPECT_EQ(end.changes[0].name, "bin/tool");
    EXPECT_FALSE(end.changes[0].link);
    EXPECT_EQ(end.changes[1].name, "current");
    EXPECT_TRUE(end.changes[1].link);
}

TEST(StreamedDirectory, EachDirectoryIsJudgedOrLeftToTheZipReader) {
    // Disagrees is for a directory that contradicts the ledger, such as one naming "b" where the
    // local header says "a". Unchecked is for forms the reader does not judge, even where the
    // entries themselves match.
    const struct { const char* name; std::string zip; std::string after; DirectoryVerdict verdict; } cases[] = {
        {"plain", testing::raw_zip({{"a", "x"}, {"b", "y"}}), "", DirectoryVerdict::Agrees},
        {"a name the local header does not give", testing::raw_zip({{"a", "x", 0, 0, {}, 3, 0100644, {}, {}, "b"}}), "",
         DirectoryVerdict::Disagrees},
        {"bytes after the end record", testing::raw_zip({{"a", "x"}}), "tail", DirectoryVerdict::Unchecked},
        {"no end record", testing::raw_zip({{"a", "x"}}, true), "", DirectoryVerdict::Unchecked},
        {"an encrypted entry", testing::raw_zip({{"a", "x", 0, 1}}), "", DirectoryVerdict::Unchecked},
        {"a data descriptor", testing::raw_zip({{"a", "x", 0, 8}}), "", DirectoryVerdict::Unchecked},
        {"a method other than stored and deflate", testing::raw_zip({{"a", "x", 12}}), "", DirectoryVerdict::Unchecked},
        {"a name not in UTF-8", testing::raw_zip({{"\xff", "x"}}), "", DirectoryVerdict::Unchecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamedEnd end = read(c.zip, c.after);
        EXPECT_EQ(end.verdict, c.verdict);
        // Changes are handed out only with an agreeing directory.
        EXPECT_TRUE(end.verdict == DirectoryVerdict::Agrees || end.changes.empty());
    }
}

TEST(StreamedDirectory, MoreOrFewerEntriesThanUnpackedDisagree) {
    const std::string two = testing::raw_zip({{"a", "x"}, {"b", "y"}});
    const struct { const char* name; std::size_t unpacked; } cases[] = {{"one unpacked of two", 1}, {"three unpacked of two", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryLedger all;
        // This ledger serves only to find where the directory starts; the one under test is filled
        // by hand below.
        const std::size_t directory_at = read_local_headers(two, all);
        EntryLedger unpacked;
        // Each entry takes 32 bytes, so the first two records match the archive exactly, at
        // offsets 0 and 32. With one record only the count is wrong; with three, the extra one
        // repeats "b" at offset 64, where the directory already begins.
        for (std::size_t i = 0; i < c.unpacked; ++i) unpacked.add(i == 0 ? "a" : "b", false, testing::crc32_of(i == 0 ? "x" : "y"), 1, 1, i * 32);
        StringBytes bytes(two, directory_at + 4);
        EXPECT_EQ(read_streamed_directory(bytes, directory_at, unpacked).verdict, DirectoryVerdict::Disagrees);
    }
}

}  // namespace
}  // namespace druvanta
