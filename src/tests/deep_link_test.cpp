// The deep-link handler: which texts are links the page may be given, and what a link handed
// over by a later start of the program does to the query's answer and to the page.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "deep_link.hpp"
#include "deep_link_handler.hpp"

namespace druvanta {
namespace {

using namespace std::literals;

TEST(DeepLink, AcceptsOnlyBoundedLinksOfTheSchemeWithoutControlCharacters) {
    const struct { std::string text; bool accepted; } cases[] = {
        {"druvanta://open/model?id=42&name=a%20b", true},
        {"DRUVANTA:x", true},
        {"druvanta:", true},
        {"druvanta", false},
        {"", false},
        {"druvantax:y", false},
        {"https://druvanta.example", false},
        {" druvanta://open", false},
        {"druvanta://open/modèle", true},
        {"druvanta://open\n--automation", false},
        {"druvanta://open\r", false},
        {"druvanta://open\x7f", false},
        {"druvanta://open\xc2\x85", false},  // U+0085, a C1 control
        {"druvanta://open"s + '\0' + "x", false},
        {"druvanta://open\xff", false},
        {"druvanta://open\xc3", false},
        {"druvanta://" + std::string(kMaxDeepLinkBytes - 11, 'a'), true},
        {"druvanta://" + std::string(kMaxDeepLinkBytes - 10, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(is_deep_link(c.text, "druvanta"), c.accepted);
    }
}

TEST(DeepLink, TheFirstAcceptableLinkOnTheCommandLine) {
    using Args = std::vector<std::string>;
    // A refused argument is skipped and does not end the search: the line break rules out the
    // first text and the second is still found.
    EXPECT_EQ(deep_link_from_arguments(Args{"druvanta://open\nx", "druvanta://ok"}, "druvanta"), "druvanta://ok");
    EXPECT_EQ(deep_link_from_arguments(Args{"druvanta://" + std::string(kMaxDeepLinkBytes, 'a')}, "druvanta"),
              std::nullopt);
}

class RecordingEmitter : public EventEmitter {
public:
    // The name arrives as a view that may end with the call, so the event keeps its own copy of
    // the text.
    void emit(std::string_view name, const std::string& payload) override { events.emplace_back(name, payload); }
    std::vector<std::pair<std::string, std::string>> events;
};

TEST(DeepLinkHandler, AnswersTheLinkTheProcessWasStartedWithUntilAnotherIsHandedOver) {
    RecordingEmitter page;
    DeepLinkHandler started("druvanta", "druvanta://first", page);
    EXPECT_EQ(started.current(), "druvanta://first");
    DeepLinkHandler plain("druvanta", std::nullopt, page);
    EXPECT_EQ(plain.current(), std::nullopt);
    // Both handlers share this page, so one check covers both: a start link waits for the query
    // and is never emitted.
    EXPECT_TRUE(page.events.empty());
}

TEST(DeepLinkHandler, AHandedLinkBecomesCurrentAndReachesThePageAsAJsonString) {
    using H = DeepLinkHandler::Handover;
    // A null payload marks a message that must emit nothing. The column current is what the query
    // answers afterwards, which stays the start link unless the message was opened.
    const struct { std::string message; H result; const char* current; const char* payload; } cases[] = {
        {"druvanta://open/model?id=1&q=\"x\"", H::Opened, "druvanta://open/model?id=1&q=\"x\"",
         R"("druvanta://open/model?id=1&q=\"x\"")"},
        {"Druvanta:é", H::Opened, "Druvanta:é", "\"Druvanta:é\""},
        {"", H::Shown, "druvanta://first", nullptr},
        {"https://evil.example", H::Refused, "druvanta://first", nullptr},
        {"druvanta://a\x1b[2J", H::Refused, "druvanta://first", nullptr},
        {"druvanta://" + std::string(kMaxDeepLinkBytes, 'a'), H::Refused, "druvanta://first", nullptr},
        {"druvanta://\xed\xa0\x80", H::Refused, "druvanta://first", nullptr},  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        RecordingEmitter page;
        // Page and handler are made anew for each case, so a link opened by one row cannot pass
        // for the result of the next.
        DeepLinkHandler handler("druvanta", "druvanta://first", page);
        EXPECT_EQ(handler.take_handover(c.message), c.result);
        EXPECT_EQ(handler.current(), c.current);
        if (c.payload) {
            EXPECT_EQ(page.events, (std::vector<std::pair<std::string, std::string>>{{"deep-link://opened", c.payload}}));
        } else {
            EXPECT_TRUE(page.events.empty());
        }
    }
}

TEST(DeepLinkHandler, EachHandedLinkReplacesTheLastInOrder) {
    RecordingEmitter page;
    DeepLinkHandler handler("druvanta", std::nullopt, page);
    handler.take_handover("druvanta://one");
    // Refused between two accepted links, it must neither clear the current link nor add an event,
    // so exactly two events remain below.
    handler.take_handover("mailto:x@example.com");
    handler.take_handover("druvanta://two");
    EXPECT_EQ(handler.current(), "druvanta://two");
    EXPECT_EQ(page.events, (std::vector<std::pair<std::string, std::string>>{
                               {"deep-link://opened", "\"druvanta://one\""}, {"deep-link://opened", "\"druvanta://two\""}}));
}

}  // namespace
}  // namespace druvanta
