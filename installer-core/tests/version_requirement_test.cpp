/*
 * Checks the parsing and matching of version requirements, then the parsing and ordering of
 * versions. The requirement tests feed parse_requirement a table and either match the result
 * against sample versions or compare the error text exactly. The version helper turns literals
 * into Version values for the matching and ordering tests, so a fault in parse_version shows up in
 * those as well.
 */
#include <gtest/gtest.h>

#include "druvanta/semver.hpp"

namespace druvanta {
namespace {

// A text that does not parse records a failure and yields a default Version, so the calling test
// goes on to its other rows instead of reading a missing value.
Version version(std::string_view text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
    return parsed.value_or(Version{});
}

TEST(Requirement, MatchesTheDocumentedExamples) {
    // A bare requirement acts like a caret: "1.0.0-rc.1" accepts 1.5.0 but not 2.0.0. Parts left
    // out cover their whole range, so ">1" refuses 1.9.9 and first accepts 2.0.0. A pre-release
    // matches only when a comparator has a pre-release on the same three numbers: ">=0.4.0-beta.0"
    // accepts 0.4.0-beta.1 and refuses 0.5.0-beta.1. Comparators joined by commas must hold
    // together.
    const struct { const char* requirement; std::vector<const char*> accepted, refused; } cases[] = {
        {"^0.3", {"0.3.0", "0.3.9"}, {"0.4.0", "0.2.9", "1.3.0", "0.3.1-beta"}},
        {"0.3", {"0.3.0", "0.3.17"}, {"0.4.0", "0.2.0"}},
        {"^1.2.3", {"1.2.3", "1.2.4", "1.9.0"}, {"1.2.2", "2.0.0", "1.3.0-rc.1"}},
        {"~1.2.3", {"1.2.3", "1.2.99"}, {"1.3.0", "1.2.2"}},
        {">=0.3.0, <0.5.0", {"0.3.0", "0.4.99"}, {"0.5.0", "0.2.9", "0.4.0-beta.1"}},
        {">1", {"2.0.0", "10.0.0"}, {"1.9.9", "1.0.0"}},
        {"=0.3", {"0.3.0", "0.3.5"}, {"0.4.0", "0.2.9"}},
        {"*", {"0.0.0", "99.1.2"}, {"1.0.0-alpha"}},
        {">=0.4.0-beta.0", {"0.4.0-beta.1", "0.4.0", "0.5.0"}, {"0.4.0-alpha.9", "0.5.0-beta.1"}},
        {"^0.0.3", {"0.0.3"}, {"0.0.4", "0.1.3"}},
        {"^0.3.2", {"0.3.2", "0.3.9"}, {"0.4.0", "0.3.1"}},
        {"0.3.x", {"0.3.0", "0.3.7"}, {"0.4.0"}},
        {"<=1.2", {"1.2.9", "0.1.0"}, {"1.3.0"}},
        {"<1.2.3-beta.2", {"1.2.3-beta.1", "1.2.2"}, {"1.2.3", "1.2.3-beta.2"}},
        {"^1.2.3+build.5", {"1.2.3"}, {"1.2.2"}},
        {"  >= 1.0.0 ,  < 2.0.0  ", {"1.5.0"}, {"2.0.0"}},
        {"~1", {"1.0.0", "1.9.9"}, {"2.0.0"}},
        {"1.0.0-rc.1", {"1.0.0-rc.1", "1.0.0-rc.2", "1.0.0", "1.5.0"}, {"1.0.0-beta", "2.0.0"}},
        {">1.0.0-alpha.1", {"1.0.0-alpha.2", "1.0.0-alpha.beta", "1.0.0"}, {"1.0.0-alpha", "1.0.0-alpha.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requirement);
        const auto requirement = parse_requirement(c.requirement);
        // Must stop the test on failure, as the loops below dereference the requirement.
        ASSERT_TRUE(requirement.has_value()) << requirement.error();
        for (const char* v : c.accepted) EXPECT_TRUE(requirement->matches(version(v))) << v;
        for (const char* v : c.refused) EXPECT_FALSE(requirement->matches(version(v))) << v;
    }
}

TEST(Requirement, EachReasonTextIsExact) {
    // Parsing reports the first problem met from the left, naming the part it was reading. A
    // wildcard may stand for a trailing part, as in "0.3.x", but a bare one must be the only
    // comparator, and a number after a wildcard is refused. 18446744073709551616 is 2^64, one more
    // than an unsigned 64-bit number holds.
    const struct { const char* requirement; const char* reason; } cases[] = {
        {"", "unexpected end of input while parsing major version number"},
        {"1.", "unexpected end of input while parsing minor version number"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"a.b", "unexpected character 'a' while parsing major version number"},
        {"1.y", "unexpected character 'y' while parsing minor version number"},
        {"0.3.x.1", "expected comma after patch version number, found '.'"},
        {"1.2.3.4", "expected comma after patch version number, found '.'"},
        {"1.2.3 4", "expected comma after patch version number, found '4'"},
        {"1.2.3-beta 4", "expected comma after pre-release identifier, found '4'"},
        {"1.2.3+b4 4", "expected comma after build metadata, found '4'"},
        {">=1 <2", "expected comma after major version number, found '<'"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.02", "invalid leading zero in minor version number"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"18446744073709551616", "value of major version number exceeds u64::MAX"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"*, 1.0.0", "wildcard req (*) must be the only comparator in the version req"},
        {"1.0.0, x", "wildcard req (x) must be the only comparator in the version req"},
        {"1.0.0, X , 2", "wildcard req (X) must be the only comparator in the version req"},
        {"* 1", "unexpected character after wildcard in version req"},
        {"1.*.3", "unexpected character after wildcard in version req"},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33",
         "excessive number of version comparators"},
        {"\t1.0.0", "unexpected character '\\t' while parsing major version number"},
        {"1.0.0 \xC3\xA9", "expected comma after patch version number, found '\xC3\xA9'"},
        {"1'", "expected comma after major version number, found '\\''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requirement);
        const auto requirement = parse_requirement(c.requirement);
        ASSERT_FALSE(requirement.has_value());
        EXPECT_EQ(requirement.error(), c.reason);
    }
    // The accepted side of the limit: 32 comparators parse, while the 33 in the table are refused.
    // Only parsing matters here, since no version could satisfy them together.
    EXPECT_TRUE(parse_requirement("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32"));
    // 2^64 - 1, the largest number that still fits.
    EXPECT_TRUE(parse_requirement("18446744073709551615"));
}

// A version must come back from to_string with its pre-release and build metadata intact.
TEST(Version, ParsesAndWritesTheCanonicalForm) {
    const struct { const char* text; const char* canonical; } cases[] = {
        {"0.4.1", "0.4.1"}, {"1.0.0-beta.1+exp.sha.5114f85", "1.0.0-beta.1+exp.sha.5114f85"}, {"2.3.4+b", "2.3.4+b"},
    };
    for (const auto& c : cases) EXPECT_EQ(version(c.text).to_string(), c.canonical);

    // A version is stricter than a requirement: "0.4" lacks its patch number and the space after
    // "0.4.1 " is refused, though a requirement allows both short forms and surrounding spaces.
    const struct { const char* text; const char* reason; } failures[] = {
        {"", "empty string, expected a semver version"},
        {"0.4", "unexpected end of input while parsing minor version number"},
        {"0.4.1 ", "unexpected character ' ' after patch version number"},
        {"v1.0.0", "unexpected character 'v' while parsing major version number"},
        {"1.0.0-beta!", "unexpected character '!' after pre-release identifier"},
        {"1.0.0-00", "invalid leading zero in pre-release identifier"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        const auto parsed = parse_version(f.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), f.reason);
    }
}

TEST(Version, PreReleasePrecedenceFollowsSemanticVersioning) {
    // Numeric identifiers compare as numbers, so beta.2 comes before beta.11, and they rank below
    // words, so alpha.1 comes before alpha.beta. A shorter list ranks below a longer one that
    // begins with it, and no pre-release at all ranks highest.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        // Only the pre field is compared, so the three numbers play no part in this order.
        EXPECT_LT(version(ascending[i]).pre, version(ascending[i + 1]).pre) << ascending[i];
    }
}

TEST(Version, PrecedenceComparesNumbersAsNumbersThenThePreReleaseAndIgnoresTheBuild) {
    // Text order would put 0.10.0 before 0.3.0; as numbers, 10 is above 3. Each row must rank
    // strictly below the next, because only neighbours are compared.
    const char* ascending[] = {"0.3.0", "0.3.1-rc.1", "0.3.1", "0.3.10", "0.10.0", "1.0.0-alpha", "1.0.0", "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(ascending[i]);
        EXPECT_EQ(precedence(version(ascending[i]), version(ascending[i + 1])), std::strong_ordering::less);
        // The swapped call catches a comparison that answers less whichever way round it is asked.
        EXPECT_EQ(precedence(version(ascending[i + 1]), version(ascending[i])), std::strong_ordering::greater);
    }
    // Versions that differ only in build metadata rank as equal, so precedence alone cannot tell
    // whether two versions have the same text.
    EXPECT_EQ(precedence(version("1.0.0+build.1"), version("1.0.0+build.2")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace druvanta
