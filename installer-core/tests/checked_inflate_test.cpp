// The one loop that copies an entry's data and checks it: every case under both policies, with
// the data fed whole and a byte at a time.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "install/checked_inflate.hpp"

namespace druvanta {
namespace {

// What a copy made: "ok" or the fault's or the sink's error, and the bytes the sink got.
struct Copy {
    std::string outcome;
    std::string written;
};

// Gives the short words that the case table expects. The "?" after the switch matches no row, so
// an unlisted fault would fail its test.
const char* fault_name(InflateFault fault) {
    switch (fault) {
    case InflateFault::LargerThanDeclared: return "larger";
    case InflateFault::ShorterThanDeclared: return "shorter";
    case InflateFault::Corrupt: return "corrupt";
    case InflateFault::CrcMismatch: return "crc";
    case InflateFault::BytesAfterStream: return "after stream";
    case InflateFault::StreamUnfinished: return "unfinished";
    case InflateFault::SourceEnded: return "source ended";
    }
    return "?";
}

// Copies compressed (of which the source gives at most piece bytes a call, and nothing beyond
// available bytes) with a sink that fails once it holds fail_after bytes.
Copy copy(const EntryData& entry, StreamEnd policy, std::string_view compressed, std::size_t piece,
          std::size_t fail_after = SIZE_MAX) {
    Inflater inflater;
    Copy made;
    std::string_view left = compressed;
    // The std::string argument is the error type shared by the source, the sink and the fault
    // callback, so a fault and a sink failure both arrive in outcome as text.
    const auto result = checked_inflate<std::string>(
        inflater, entry, policy,
        [&](std::size_t max) -> std::expected<std::span<const unsigned char>, std::string> {
            // Gives the smallest of what is asked for, the piece size and what is left. Once
            // nothing is left the span is empty, which is how the copy learns that the source has
            // ended.
            const std::string_view bytes = left.substr(0, std::min({max, piece, left.size()}));
            left.remove_prefix(bytes.size());
            return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        },
        [&](std::span<const unsigned char> bytes) -> std::expected<void, std::string> {
            // Refuses the whole span before storing any of it, so written never holds more than
            // fail_after bytes.
            if (made.written.size() + bytes.size() > fail_after) return std::unexpected(std::string("disk full"));
            made.written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return {};
        },
        [](InflateFault fault) { return std::string(fault_name(fault)); });
    made.outcome = result ? "ok" : result.error();
    return made;
}

// Repeats an eight-letter word, shifted by 0 to 5 as i runs through each stretch of 251, so the
// text compresses yet is not the same everywhere. At i = 100 the letter is 'a' and the shift is
// 100 / 50 = 2, giving 'c'.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>("druvanta"[i % 8] + i % 251 / 50);
    return text;
}

// Each row runs four times: under both policies, and with the data fed whole and bytewise. The
// outcome must depend on the policy alone, never on the piece size.
TEST(CheckedInflate, EachCaseEndsAsItsPolicySaysWhateverThePieces) {
    const std::string text = "the same words, the same words, the same words again";
    const std::string deflated = testing::raw_deflate(text);
    const std::uint32_t crc = testing::crc32_of(text);
    const std::uint64_t size = text.size();
    const std::string big = pattern(3 * 1024 * 1024 + 7);  // more than one output block
    const std::string big_deflated = testing::raw_deflate(big);
    // Rows whose two outcomes differ show what the policies disagree on. Bytes after the deflate
    // stream pass under Lenient and fail under Exact; a stream cut short is a CRC fault under
    // Lenient and an unfinished stream under Exact.
    const struct {
        const char* name;
        // In the rows below, the second value is the compressed size, the third the declared size,
        // then come the CRC-32 and whether the data is deflated. Rows falsify one of them at a
        // time or change the bytes, so that the expected fault has a single cause, save where the
        // name says otherwise.
        EntryData entry;
        std::string compressed;
        const char* lenient;
        const char* exact;
        std::string data;  // what the data holds: a successful copy writes it all, a failed one a part at most
    } cases[] = {
        {"stored", {0, size, size, crc, false}, text, "ok", "ok", text},
        {"deflated", {0, deflated.size(), size, crc, true}, deflated, "ok", "ok", text},
        {"deflated across output blocks", {0, big_deflated.size(), big.size(), testing::crc32_of(big), true},
         big_deflated, "ok", "ok", big},
        {"empty without data bytes, any CRC", {0, 0, 0, 1234, false}, "", "ok", "ok", ""},
        {"no data bytes for a declared size", {0, 0, 5, 0, true}, "", "shorter", "shorter", ""},
        {"stored with a wrong CRC-32", {0, size, size, crc ^ 1, false}, text, "crc", "crc", text},
        {"stored larger than declared", {0, size, size - 1, crc, false}, text, "larger", "larger", text},
        // The reader checks the CRC-32 of what is there first; the stream refuses before reading.
        {"stored shorter than declared", {0, size, size + 1, crc, false}, text, "shorter", "shorter", text},
        {"stored shorter, its CRC wrong", {0, size, size + 1, crc ^ 1, false}, text, "crc", "shorter", text},
        {"deflated with a wrong CRC-32", {0, deflated.size(), size, crc ^ 1, true}, deflated, "crc", "crc", text},
        {"deflated larger than declared", {0, deflated.size(), size - 3, crc, true}, deflated, "larger", "larger", text},
        {"deflated shorter than declared", {0, deflated.size(), size + 3, crc, true}, deflated, "shorter", "shorter", text},
        {"a byte after the deflate stream", {0, deflated.size() + 1, size, crc, true}, deflated + "x", "ok",
         "after stream", text},
        {"bytes after the deflate stream", {0, deflated.size() + 3, size, crc, true}, deflated + "xyz", "ok",
         "after stream", text},
        {"a block after the deflate stream", {0, deflated.size() + 16, size, crc, true}, deflated + std::string(16, 'x'),
         "ok", "after stream", text},
        {"a deflate stream cut short", {0, deflated.size() - 2, size, crc, true}, deflated.substr(0, deflated.size() - 2),
         "crc", "unfinished", text},
        {"not a deflate stream", {0, 4, size, crc, true}, "\xff\xff\xff\xff", "corrupt", "corrupt", ""},
        {"a source that gives out", {0, size + 10, size + 10, crc, false}, text, "source ended", "source ended", text},
    };
    for (const auto& c : cases) {
        // SIZE_MAX leaves the limit to what the copy asks for. A piece of 1 puts a call boundary
        // after every byte, so state lost between two calls would show.
        for (const std::size_t piece : {SIZE_MAX, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (piece == 1 ? ", a byte at a time" : ", whole"));
            const Copy lenient = copy(c.entry, StreamEnd::Lenient, c.compressed, piece);
            const Copy exact = copy(c.entry, StreamEnd::Exact, c.compressed, piece);
            EXPECT_EQ(lenient.outcome, c.lenient);
            EXPECT_EQ(exact.outcome, c.exact);
            for (const Copy* made : {&lenient, &exact}) {
                if (made->outcome == "ok") {
                    // Only a successful copy must be complete; a failed one may have handed some
                    // bytes to the sink before the fault was found.
                    EXPECT_EQ(made->written, c.data);
                }
                // Whatever was written must be a true beginning of the data. For the row that is
                // no deflate stream the data is empty, so nothing at all may reach the sink.
                EXPECT_TRUE(c.data.starts_with(made->written));
                // Never a byte beyond the declared size.
                EXPECT_LE(made->written.size(), c.entry.size);
            }
        }
    }
}

// The sink's own text must come back, not a fault name. The sizes and CRC-32 values are right in
// both entries, so the sink is the only thing that can fail.
TEST(CheckedInflate, ASinkFailureStopsTheCopyWithItsOwnError) {
    const std::string big = pattern(2 * 1024 * 1024);
    const std::string deflated = testing::raw_deflate(big);
    const EntryData stored{0, big.size(), big.size(), testing::crc32_of(big), false};
    const EntryData inflated{0, deflated.size(), big.size(), testing::crc32_of(big), true};
    // Two mebibytes cannot fit a limit of one byte, so the stored copy fails however the writes
    // are cut.
    EXPECT_EQ(copy(stored, StreamEnd::Exact, big, SIZE_MAX, 1).outcome, "disk full");
    // The limit is half of the inflated size, which leaves room for writes to succeed before one
    // fails.
    EXPECT_EQ(copy(inflated, StreamEnd::Lenient, deflated, SIZE_MAX, 1024 * 1024).outcome, "disk full");
}

// One Inflater is shared by three entries, unlike in copy, which makes a new one for each call.
// State left over from an entry would spoil the next.
TEST(CheckedInflate, OneInflaterServesEntryAfterEntry) {
    Inflater inflater;
    const std::string first = "first entry, first entry";
    const std::string second = "second";
    // The first text comes again after a different, shorter one, so the inflater is tried both
    // after a longer entry and after a shorter one.
    for (const std::string& text : {first, second, first}) {
        const std::string deflated = testing::raw_deflate(text);
        std::string_view left = deflated;
        std::string written;
        // Here the error type is int, and a fault becomes its enum number; the copy does not need
        // errors to be text.
        const auto result = checked_inflate<int>(
            inflater, EntryData{0, deflated.size(), text.size(), testing::crc32_of(text), true}, StreamEnd::Exact,
            [&](std::size_t max) -> std::expected<std::span<const unsigned char>, int> {
                const std::string_view bytes = left.substr(0, std::min(max, left.size()));
                left.remove_prefix(bytes.size());
                return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            },
            [&](std::span<const unsigned char> bytes) -> std::expected<void, int> {
                written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                return {};
            },
            [](InflateFault fault) { return static_cast<int>(fault); });
        // Stops the test at the first failure, as the inflater would carry on into the next entry
        // from a failed copy.
        ASSERT_TRUE(result.has_value()) << text;
        EXPECT_EQ(written, text);
    }
}

}  // namespace
}  // namespace druvanta
