/*
 * Checks UTF-8 validation, lossy decoding and hex output against literal bytes.
 */
#include <gtest/gtest.h>

#include "druvanta/text.hpp"

namespace druvanta {
namespace {

TEST(Utf8, ValidityFollowsTheWellFormedTable) {
    // "\xC0\xAF" would decode to '/' (0x2F) in two bytes where one is enough, so it is refused as
    // overlong.
    const struct { const char* name; std::string bytes; bool valid; } cases[] = {
        {"ascii", "0.4.1", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE2\x80", false},
        {"stray continuation", "\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8, LossyDecodingReplacesEachIllFormedSequenceOnce) {
    const std::string replacement = "\xEF\xBF\xBD";
    // The literal is split because 'b' is a hex digit and would otherwise join the \xFF escape.
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a" + replacement + "b");
    EXPECT_EQ(utf8_lossy("\xE2\x80" "x"), replacement + "x");  // a truncated sequence is one replacement
    // C0 can begin no valid sequence and AF is then a stray continuation, hence two replacements.
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), replacement + replacement);
    EXPECT_EQ(utf8_lossy("ok \xE2\x80\xA6"), "ok \xE2\x80\xA6");
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
    // The explicit length is needed because the text starts with a NUL byte.
    EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
    EXPECT_EQ(hex_lower(""), "");
}

}  // namespace
}  // namespace druvanta
