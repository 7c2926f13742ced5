// Version texts name directories on every platform, so the same table holds on each; the
// accepted ones are made as directories here and must keep their exact names.
#include <algorithm>

#include <gtest/gtest.h>

#include "druvanta/install.hpp"
#include "druvanta/utf8_path.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

// Runs each accepted text through check_version_name and then through the real file system, so a
// rule that lets through a name the platform alters is caught where the test runs.
TEST(VersionName, NamesADirectoryEveryPlatformKeepsAsWritten) {
    // Windows looks for a device name in the part before the first dot. "1.0.nul" has "1" there,
    // "nul1.0" has "nul1" and "com10" has two digits after COM, so none of them is a device. The
    // last rows sit just outside a refused range: U+17B3 is accepted here while U+17B4 is refused
    // in the test below.
    const struct { const char* name; std::string version; } accepted[] = {
        {"plain", "0.9.0"},
        {"pre-release and build", "1.0.0-beta.1+build.5"},
        {"inner space", "1.0.0 beta"},
        {"device name inside", "1.0.0-nul"},
        {"device name extended", "nul1.0"},
        {"COM10", "com10"},
        {"device as the extension", "1.0.nul"},
        {"leading dot", ".1"},
        {"a letter beyond the BMP", "1.0.0-\xF0\x9D\x90\x80"},
        {"accented", "1.0.0-\xC3\xA9t\xC3\xA9"},
        {"tilde, hash and dollar", "1.0~rc#1$"},
        // Beside the ranges of invisible characters.
        {"Khmer letter before the inherent vowels", "1.0\xE1\x9E\xB3"},        // U+17B3
        {"Hangul vowel after the fillers", "1.0\xE1\x85\xA1"},                 // U+1161
        {"braille dot one", "1.0\xE2\xA0\x81"},                                // U+2801
        {"vertical comma after the selectors", "1.0\xEF\xB8\x90"},             // U+FE10
        {"Hangul letter after the filler", "1.0\xE3\x85\xA5"},                 // U+3165
        {"beyond the ignorable plane's block", "1.0\xF3\xA1\x80\x80"},         // U+E1000
    };
    testing::TempDir dir;
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(check_version_name(c.version).has_value());
        // create_directory returns false for a name that already exists, so two versions the file
        // system takes for the same name would fail here. Rows added to the table must therefore
        // differ by more than letter case.
        ASSERT_TRUE(std::filesystem::create_directory(dir.path() / utf8_path(c.version)));
    }
    std::vector<std::string> made;
    // Names are read back from the directory listing, since looking a path up again could succeed
    // even where the stored name differs.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) made.push_back(path_utf8(entry.path().filename()));
    EXPECT_EQ(made.size(), std::size(accepted));
    // The comparison is byte for byte, so a name stored with a dropped character or in another
    // Unicode normal form is reported as missing.
    for (const auto& c : accepted) EXPECT_NE(std::ranges::find(made, c.version), made.end()) << c.name;
}

// Checks both the refusal and the exact message, because a version with an invisible character
// must be shown in a way that lets a reader see why it was refused.
TEST(VersionName, RefusesWhatWindowsWouldNotKeepAndWhatShowsAsNothing) {
    const struct { const char* name; std::string version; const char* shown; } refused[] = {
        {"trailing dot", "0.9.0.", "0.9.0."},
        {"trailing space", "0.9.0 ", "0.9.0 "},
        {"dot dot", "..", ".."},
        {"device", "nul", "nul"},
        {"device in capitals with an extension", "CON.1.0", "CON.1.0"},
        {"device with two extensions", "lpt1.txt.log", "lpt1.txt.log"},
        {"device with a space before the extension", "aux .0", "aux .0"},
        {"numbered device", "COM0", "COM0"},
        {"superscript port", "com\xC2\xB3", "com\xC2\xB3"},
        {"console", "CONOUT$", "CONOUT$"},
        {"less than", "1<2", "1<2"},
        {"greater than", "2>1", "2>1"},
        {"colon", "1:0", "1:0"},
        {"double quote", "1\"0", "1\\\"0"},
        {"slash", "1/0", "1/0"},
        {"backslash", "1\\0", "1\\\\0"},
        {"bar", "1|0", "1|0"},
        {"question mark", "1?0", "1?0"},
        {"star", "1.*", "1.*"},
        {"control character", "1\x01", "1\\u{1}"},
        // Default-ignorable code points: shown as their codes.
        {"soft hyphen", "1.0\xC2\xAD", "1.0\\u{ad}"},
        {"combining grapheme joiner", "1.0\xCD\x8F", "1.0\\u{34f}"},
        {"Arabic letter mark", "1.0\xD8\x9C", "1.0\\u{61c}"},
        {"Hangul choseong filler", "1.0\xE1\x85\x9F", "1.0\\u{115f}"},
        {"Hangul jungseong filler", "1.0\xE1\x85\xA0", "1.0\\u{1160}"},
        {"Khmer inherent vowel", "1.0\xE1\x9E\xB4", "1.0\\u{17b4}"},
        {"Khmer inherent vowel aa", "1.0\xE1\x9E\xB5", "1.0\\u{17b5}"},
        {"Mongolian free variation selector", "1.0\xE1\xA0\x8B", "1.0\\u{180b}"},
        {"Mongolian free variation selector four", "1.0\xE1\xA0\x8F", "1.0\\u{180f}"},
        {"zero width space", "1.0\xE2\x80\x8B", "1.0\\u{200b}"},
        {"right-to-left mark", "1.0\xE2\x80\x8F", "1.0\\u{200f}"},
        {"left-to-right embedding", "1.0\xE2\x80\xAA", "1.0\\u{202a}"},
        {"word joiner", "1.0\xE2\x81\xA0", "1.0\\u{2060}"},
        {"unassigned ignorable", "1.0\xE2\x81\xA5", "1.0\\u{2065}"},
        {"nominal digit shapes", "1.0\xE2\x81\xAF", "1.0\\u{206f}"},
        {"Hangul filler", "1.0\xE3\x85\xA4", "1.0\\u{3164}"},
        {"variation selector one", "1.0\xEF\xB8\x80", "1.0\\u{fe00}"},
        {"variation selector sixteen", "1.0\xEF\xB8\x8F", "1.0\\u{fe0f}"},
        {"byte-order mark", "1.0\xEF\xBB\xBF", "1.0\\u{feff}"},
        {"halfwidth Hangul filler", "1.0\xEF\xBE\xA0", "1.0\\u{ffa0}"},
        {"reserved specials", "1.0\xEF\xBF\xB0", "1.0\\u{fff0}"},
        {"last reserved special", "1.0\xEF\xBF\xB8", "1.0\\u{fff8}"},
        {"shorthand format control", "1.0\xF0\x9B\xB2\xA0", "1.0\\u{1bca0}"},
        {"shorthand format up step", "1.0\xF0\x9B\xB2\xA3", "1.0\\u{1bca3}"},
        {"musical symbol begin beam", "1.0\xF0\x9D\x85\xB3", "1.0\\u{1d173}"},
        {"musical symbol end phrase", "1.0\xF0\x9D\x85\xBA", "1.0\\u{1d17a}"},
        {"first of the tag plane", "1.0\xF3\xA0\x80\x80", "1.0\\u{e0000}"},
        {"variation selector seventeen", "1.0\xF3\xA0\x84\x80", "1.0\\u{e0100}"},
        {"last of the ignorable block", "1.0\xF3\xA0\xBF\xBF", "1.0\\u{e0fff}"},
        // Not ignorable, yet blank.
        {"braille blank", "1.0\xE2\xA0\x80", "1.0\xE2\xA0\x80"},
        // Format characters that are not default-ignorable are refused as before.
        {"interlinear annotation anchor", "1.0\xEF\xBF\xB9", "1.0\\u{fff9}"},
        {"Arabic number sign", "\xD8\x80" "1", "\\u{600}1"},
    };
    // The trace carries the row's name, as many of these versions look alike when printed.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Only the check is called and no directory is made: a name such as "1/0" or ".." would
        // lead to another place than the one meant.
        const auto result = check_version_name(c.version);
        ASSERT_FALSE(result.has_value());
        // The fixed words around the quoted version are part of the expectation, so a change of
        // wording in the check needs a change here.
        EXPECT_EQ(result.error().message(),
                  std::string("bad manifest: version \"") + c.shown + "\" cannot be used as a directory name");
    }
}

}  // namespace
}  // namespace druvanta
