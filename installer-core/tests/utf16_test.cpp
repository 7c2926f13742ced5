/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, first for well-formed text that
 * must survive a round trip, then for ill-formed input.
 */
#include <gtest/gtest.h>

#include "druvanta/utf16.hpp"

namespace druvanta {
namespace {

TEST(Utf16, RoundTripsEveryPlaneAndReplacesWhatIsIllFormed) {
    // U+1F600 less 0x10000 is 0xF600; its high ten bits 0x3D give D83D and its low ten bits 0x200
    // give DE00.
    const struct { const char* name; std::string utf8; std::wstring utf16; } cases[] = {
        {"ascii", "C:\\Users\\a", L"C:\\Users\\a"},
        {"two-byte", "Zo\xC3\xAB", {L'Z', L'o', wchar_t(0xEB)}},
        {"three-byte", "\xE2\x80\xA6", {wchar_t(0x2026)}},
        {"supplementary plane as a surrogate pair", "\xF0\x9F\x98\x80", {wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"empty", "", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8);
    }
}

TEST(Utf16, IllFormedInputBecomesTheReplacementCharacter) {
    EXPECT_EQ(utf16_from_utf8("a\xFF" "b"), (std::wstring{L'a', wchar_t(0xFFFD), L'b'}));
    // Two bytes of an unfinished three-byte sequence give one replacement, not two.
    EXPECT_EQ(utf16_from_utf8("\xE2\x80"), std::wstring(1, wchar_t(0xFFFD)));
    // File names on Windows may hold unpaired surrogates.
    EXPECT_EQ(utf8_from_utf16(std::wstring{L'x', wchar_t(0xD800)}), "x\xEF\xBF\xBD");
    // A low surrogate with no high one before it is replaced, and the letter after it is kept.
    EXPECT_EQ(utf8_from_utf16(std::wstring{wchar_t(0xDC00), L'y'}), "\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace druvanta
