// The ledger that compares the entries unpacked with those the central directory lists.
#include <gtest/gtest.h>

#include "install/entry_ledger.hpp"

namespace druvanta {
namespace {

// Field order matters: the tests fill this by position. For example {"a/b.txt", true, 0x1234, 10,
// 20, 0} is a deflated entry with CRC 0x1234, 10 bytes packed, 20 unpacked and its header at
// offset 0.
struct Entry {
    std::string name;
    bool deflated;
    std::uint32_t crc;
    std::uint64_t compressed, size, header;
};

// Each call builds a new ledger, so two digests differ only through the lists they were given, not
// through state left by an earlier call.
std::optional<std::string> digest_of(const std::vector<Entry>& entries) {
    EntryLedger ledger;
    for (const Entry& e : entries) ledger.add(e.name, e.deflated, e.crc, e.compressed, e.size, e.header);
    EXPECT_EQ(ledger.entries(), entries.size());
    return ledger.finish();
}

TEST(EntryLedger, AnyFactThatDiffersChangesTheDigest) {
    const std::vector<Entry> base = {{"a/b.txt", true, 0x1234, 10, 20, 0}, {"c", false, 7, 3, 3, 70}};
    const auto expected = digest_of(base);
    // This has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(expected->size(), 32u);
    // The digest must be repeatable; without this check, one that changed on each run would pass
    // every EXPECT_NE below.
    EXPECT_EQ(digest_of(base), expected);
    const struct { const char* name; std::vector<Entry> entries; } cases[] = {
        {"name", {{"a/b.txT", true, 0x1234, 10, 20, 0}, {"c", false, 7, 3, 3, 70}}},
        {"method", {{"a/b.txt", false, 0x1234, 10, 20, 0}, {"c", false, 7, 3, 3, 70}}},
        {"crc", {{"a/b.txt", true, 0x1235, 10, 20, 0}, {"c", false, 7, 3, 3, 70}}},
        {"compressed", {{"a/b.txt", true, 0x1234, 11, 20, 0}, {"c", false, 7, 3, 3, 70}}},
        {"size", {{"a/b.txt", true, 0x1234, 10, 21, 0}, {"c", false, 7, 3, 3, 70}}},
        {"header offset", {{"a/b.txt", true, 0x1234, 10, 20, 0}, {"c", false, 7, 3, 3, 71}}},
        {"order", {{"c", false, 7, 3, 3, 70}, {"a/b.txt", true, 0x1234, 10, 20, 0}}},
        {"one entry fewer", {{"a/b.txt", true, 0x1234, 10, 20, 0}}},
        // The length is hashed with the name: a name's end cannot pass for the next entry's start.
        {"a name split differently", {{"a/b.tx", true, 0x1234, 10, 20, 0}, {"tc", false, 7, 3, 3, 70}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(digest_of(c.entries), expected);
    }
}

TEST(EntryLedger, NothingAddedAfterTheDigestCounts) {
    EntryLedger ledger;
    ledger.add("a", false, 1, 1, 1, 0);
    const auto first = ledger.finish();
    ledger.add("b", false, 1, 1, 1, 31);
    // The digest is fixed by the first finish(), while the count goes on to 2 with the later
    // add().
    EXPECT_EQ(ledger.finish(), first);
    EXPECT_EQ(ledger.entries(), 2u);
}

}  // namespace
}  // namespace druvanta
