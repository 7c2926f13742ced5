// Which paths clash where a file system ignores letter case, with a stand-in for the system's
// order that folds ASCII letters only: the rule for paths is the same on every platform (the
// system's own folding is checked by the unpack tests on Windows).
#include <algorithm>

#include <gtest/gtest.h>

#include "install/entry_path.hpp"
#include "install/name_clashes.hpp"

namespace druvanta {
namespace {

int ascii_caseless(std::wstring_view a, std::wstring_view b) {
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    const auto mismatch = std::ranges::mismatch(a, b, {}, upper, upper);
    if (mismatch.in1 == a.end()) return mismatch.in2 == b.end() ? 0 : -1;
    if (mismatch.in2 == b.end()) return 1;
    return upper(*mismatch.in1) < upper(*mismatch.in2) ? -1 : 1;
}

TEST(NameClashes, PathsThatAreOneIgnoringCaseClashAtEveryStepOfTheWay) {
    const struct { const char* name; std::vector<std::string> entries; std::optional<std::size_t> clash; } cases[] = {
        {"upper, then lower", {"A.txt", "a.txt"}, 1},
        {"a directory on the way", {"Dir/a", "dir/a"}, 1},
        {"directories on the way, different files", {"Dir/a", "dir/b"}, 1},
        {"a deeper directory", {"x/Lib/a", "x/y", "x/lib/b"}, 2},
        {"a file, then a directory of its name", {"a", "A/b"}, 1},
        {"a directory, then a file of its name", {"d/x", "D"}, 1},
        {"the same path twice, also as written otherwise", {"a.txt", "./a.txt", "b/../a.txt"}, std::nullopt},
        {"a directory entered again", {"lib/", "lib/a", "lib/b/c"}, std::nullopt},
        {"names that only look alike", {"a.txt", "a.txt.bak", "aa.txt", "A"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NameClashes names(ascii_caseless);
        std::optional<std::size_t> clash;
        for (std::size_t i = 0; i < c.entries.size() && !clash; ++i) {
            if (!names.add(*entry_components(c.entries[i]))) clash = i;
        }
        EXPECT_EQ(clash, c.clash);
        // Where names keep their case nothing clashes and nothing is kept.
        NameClashes kept_apart(nullptr);
        for (const std::string& entry : c.entries) EXPECT_TRUE(kept_apart.add(*entry_components(entry)));
        EXPECT_EQ(kept_apart.kept(), 0u);
    }
}

// A name of many steps keeps each step once: memory grows with the names' length, not with its square.
TEST(NameClashes, KeepsEachStepOfAPathOnce) {
    NameClashes names(ascii_caseless);
    std::vector<std::string> deep(30000, "a");
    ASSERT_TRUE(names.add(deep));
    deep.back() = "b";
    ASSERT_TRUE(names.add(deep));
    EXPECT_EQ(names.kept(), 30001u);
    deep.back() = "B";
    EXPECT_FALSE(names.add(deep));
}

}  // namespace
}  // namespace druvanta
