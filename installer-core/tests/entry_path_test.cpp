// Which archive entry names become which paths, with each platform's file names: the rule is
// data, so both tables run on every build.
#include <gtest/gtest.h>

#include "druvanta/platform.hpp"
#include "install/entry_path.hpp"

namespace druvanta {
namespace {

using Components = std::optional<std::vector<std::string>>;

TEST(EntryComponents, UnsafeNamesAreRefusedOnEveryPlatform) {
    const struct { const char* name; std::string entry; Components components; } cases[] = {
        {"plain", "a/b.txt", std::vector<std::string>{"a", "b.txt"}},
        {"both separators, dots resolved", "a\\.\\b/../c", std::vector<std::string>{"a", "c"}},
        {"a directory", "d/", std::vector<std::string>{"d"}},
        {"climbs out", "a/../../x", std::nullopt},
        {"root", "/x", std::nullopt},
        {"drive", "C:x", std::nullopt},
        {"a stream's name, read as a drive", "x:stream", std::nullopt},
        {"share", "\\\\server\\x", std::nullopt},
        {"NUL inside", std::string("a\0b", 3), std::nullopt},
        // The ZIP reader never gives these: code page 437's glyphs in an unflagged name.
        {"a control byte", "a\x01z", std::nullopt},
        {"unit separator", "end\x1F", std::nullopt},
    };
    for (const Platform& platform : {Platform::linux_x64(), Platform::windows_x64()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(platform.os) + ": " + c.name);
            EXPECT_EQ(entry_components(c.entry, platform), c.components);
        }
    }
}

TEST(EntryComponents, NamesWindowsWouldNotKeepAreRefusedOnlyThere) {
    const struct { const char* name; std::string entry; bool windows_keeps; } cases[] = {
        // Devices, in any case and with any extension, also where Windows strips what is
        // before the extension.
        {"CON", "CON", false},
        {"nul with an extension", "nul.txt", false},
        {"two extensions", "lpt1.txt.log", false},
        {"mixed case", "AuX.dll", false},
        {"PRN", "prn", false},
        {"COM0 and LPT9", "dir/com0", false},
        {"LPT9", "LPT9.log", false},
        {"superscript one", "COM\xC2\xB9", false},
        {"superscript two", "lpt\xC2\xB2.txt", false},
        {"superscript three", "LPT\xC2\xB3", false},
        {"console input", "conin$", false},
        {"console output", "CONOUT$.log", false},
        {"space before the extension", "nul .txt", false},
        {"dots and spaces before the extension", "CON . .txt", false},
        {"device as a directory", "dir/nul/x", false},
        {"device behind a backslash", "dir\\aux.h", false},
        {"device later climbed out of", "nul/../x", false},
        // Stripped by Windows, so that two entries could alias.
        {"trailing dot", "x.", false},
        {"trailing space", "y ", false},
        {"trailing dot in a directory", "dir./x", false},
        {"three dots", "...", false},
        // Alternate data streams and characters Windows refuses.
        {"stream", "file:stream", false},
        {"default stream", "file::$DATA", false},
        {"colon below the top", "a/c:x", false},
        {"less than", "a<b", false},
        {"greater than", "a>b", false},
        {"double quote", "a\"b", false},
        {"bar", "a|b", false},
        {"question mark", "a?b", false},
        {"star", "a*b", false},
        {"all of them", "<>\"|?*", false},
        {"tab", "tab\tname", false},
        {"line feed", "lf\nname", false},
        {"carriage return", "cr\rname", false},
        // Names that only look like those.
        {"COM10", "COM10", true},
        {"COM alone", "com", true},
        {"CONSOLE", "CONSOLE.txt", true},
        {"NULL", "NULL", true},
        {"device as an extension", "file.nul", true},
        {"device inside a word", "xcon", true},
        {"a superscript four is no port", "COM\xE2\x81\xB4", true},
        {"leading dot and space", ". x/.hidden", true},
        {"dots inside", "a..b", true},
        {"DEL", "a\x7F", true},
        {"accented letters", "d\xC3\xA9j\xC3\xA0/vu.txt", true},
        {"dollar", "x$DATA", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(entry_components(c.entry, Platform::linux_x64()).has_value());
        EXPECT_EQ(entry_components(c.entry, Platform::windows_x64()).has_value(), c.windows_keeps);
        EXPECT_EQ(entry_destination("root", c.entry, Platform::windows_x64()).has_value(), c.windows_keeps);
    }
}

}  // namespace
}  // namespace druvanta
