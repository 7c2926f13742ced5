/*
 * Checks the parts of the shell that turn text into other text or look names up: the desktop
 * entry, the deep link on a command line, the page's call addresses and their answers, and the
 * command table with the dispatcher built on it. The tests share no state and start no runtime or
 * window. Most are tables of input and exact expected output, so a deliberate change of format has
 * to be made here too.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_transport.hpp"
#include "deep_link.hpp"
#include "desktop_entry.hpp"
#include "dispatcher.hpp"
#include "messages.hpp"
#include "operation_queue.hpp"
#include "command_table.hpp"
#include "runtime_process.hpp"

namespace druvanta {
namespace {

TEST(DesktopEntry, ExecKeepsAwkwardPathsOneArgument) {
    // The raw strings show the bytes of the file. One backslash in the path becomes two inside the
    // quotes and four in the file; "$" becomes "\$" and then "\\$". A percent sign is doubled
    // because "%u" is a field code, but does not by itself call for quotes. The path with a real
    // line break is written with a backslash and an "n".
    const struct { const char* path; const char* exec; } cases[] = {
        {"/usr/bin/druvanta", R"(/usr/bin/druvanta %u)"},
        {"/opt/druvanta-0.3_x+y=z,@:!/druvanta", R"(/opt/druvanta-0.3_x+y=z,@:!/druvanta %u)"},
        {"/opt/My Apps/druvanta", R"("/opt/My Apps/druvanta" %u)"},
        // A quote, "$" and "`" get one backslash inside the quotes; the file format then doubles
        // every backslash.
        {"/opt/a\"b/druvanta", R"("/opt/a\\"b/druvanta" %u)"},
        {"/opt/$HOME/`id`/druvanta", R"("/opt/\\$HOME/\\`id\\`/druvanta" %u)"},
        {"/opt/back\\slash/druvanta", R"("/opt/back\\\\slash/druvanta" %u)"},
        {"/opt/100%/druvanta", R"(/opt/100%%/druvanta %u)"},
        {"/opt/100% sure/druvanta", R"("/opt/100%% sure/druvanta" %u)"},
        {"/opt/~user/druvanta", R"("/opt/~user/druvanta" %u)"},
        {"/opt/it's;&|<>*?#()/druvanta", R"("/opt/it's;&|<>*?#()/druvanta" %u)"},
        {"/opt/new\nline/druvanta", R"("/opt/new\nline/druvanta" %u)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A failure appears as the text "(failed)" in the comparison, so the other rows still run.
        EXPECT_EQ(desktop_exec_line(c.path).value_or("(failed)"), c.exec);
    }
    // The byte 0xFF occurs in no valid UTF-8 text, so the path cannot be written and an error
    // comes back.
    EXPECT_EQ(desktop_exec_line("/opt/\xff/druvanta").error(), "the executable's path is not UTF-8");
}

TEST(DesktopEntry, NamesTheSchemeAndTheWindowClass) {
    AppSettings settings;
    // Only the identifier is set, and it must show up twice: as the icon's name and as the window
    // class by which a desktop matches windows to this entry.
    settings.identifier = "com.druvanta.desktop";
    const auto entry = desktop_entry(settings, "/opt/druvanta/druvanta");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Druvanta\nComment=Druvanta desktop\n"
                      "Exec=/opt/druvanta/druvanta %u\nIcon=com.druvanta.desktop\nTerminal=false\n"
                      "Categories=Utility;\nMimeType=x-scheme-handler/druvanta;\n"
                      "StartupWMClass=com.druvanta.desktop\n");
}

TEST(DeepLink, TheFirstLinkOfTheSchemeOnTheCommandLine) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(deep_link_from_arguments(Args{"druvanta://open/model?id=1"}, "druvanta"), "druvanta://open/model?id=1");
    // The scheme matches in any case and the link comes back as it was typed; the later
    // "druvanta:y" is not looked at.
    EXPECT_EQ(deep_link_from_arguments(Args{"--automation", "DRUVANTA:x", "druvanta:y"}, "druvanta"), "DRUVANTA:x");
    // None of these is a link of the scheme: a bare word without a colon, a longer scheme, another
    // scheme with the name in its host, and an option.
    EXPECT_EQ(deep_link_from_arguments(Args{"druvanta", "druvantax:y", "https://druvanta.example", "--automation"}, "druvanta"),
              std::nullopt);
    EXPECT_EQ(deep_link_from_arguments(Args{}, "druvanta"), std::nullopt);
}

TEST(BridgeTransport, ReadsTheNameAndArgumentsFromTheAddress) {
    using namespace std::literals;
    // The name is a string_view because "a%00b" decodes to three characters with a zero byte in
    // the middle, where a plain C string would end after the "a". That row also shows that other
    // parameters and the fragment are ignored. Without an args parameter the arguments are "{}".
    const struct { const char* uri; std::string_view name; const char* args; } cases[] = {
        {"druvanta-ipc://call/runtime_state", "runtime_state", "{}"},
        {"druvanta-ipc://call/runtime_state?args=%7B%7D", "runtime_state", "{}"},
        {"druvanta-ipc://call/opener.open_url?args=%7B%22url%22%3A%22https%3A%2F%2Fx%22%7D", "opener.open_url",
         R"({"url":"https://x"})"},
        {"druvanta-ipc://call/a%00b?x=1&args=%5B%5D#frag", "a\0b"sv, "[]"},
        {"druvanta-ipc://call/?args=", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto request = bridge_transport::parse_request(c.uri);
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(request->name, c.name);
        EXPECT_EQ(request->args_json, c.args);
    }
    // In turn: a wrong host, a wrong scheme, an escape that is not hexadecimal, and an escape cut
    // off at the end.
    for (std::string bad : {"druvanta-ipc://other/x", "https://call/x", "druvanta-ipc://call/%zz", "druvanta-ipc://call/x?args=%2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(bridge_transport::parse_request(bad));
    }
    // The arguments alone fill the limit, so the address in front of them takes the whole over it.
    const std::string huge = "druvanta-ipc://call/x?args=" + std::string(bridge_transport::kMaxRequestLength, 'a');
    EXPECT_EQ(bridge_transport::parse_request(huge).error(), "page call too large");
}

TEST(BridgeTransport, AnswersAreAlwaysReadableJson) {
    // The invalid byte 0xFF in the second answer must come out as U+FFFD, the bytes EF BF BD,
    // because JSON text has to be valid UTF-8.
    EXPECT_EQ(bridge_transport::response_body(Answer::ok(std::string("0.4.1"))), R"({"ok":true,"value":"0.4.1"})");
    EXPECT_EQ(bridge_transport::response_body(Answer::failure(messages::command_not_found("a\xff"))),
              "{\"ok\":false,\"value\":\"Command a\xEF\xBF\xBD not found\"}");
}

// Queues nothing: the test only looks at the dispatcher's table.
class IdleQueue : public OperationQueue {
public:
    void enqueue(MissingRoot, QueuedCommand) override {}
};

TEST(Dispatcher, AFullTableHoldsExactlyThePageCommandsTheRuleGuards) {
    IdleQueue queue;
    RuntimeProcess runtime;
    // The dispatcher gets pointers, so the queue and the runtime are declared before it and
    // outlive it.
    Dispatcher dispatcher({.operations = &queue, .runtime = &runtime});
    auto names = dispatcher.command_names();
    std::vector<std::string_view> guarded;
    for (const auto& command : command_table()) guarded.push_back(command.name);
    // Sorting removes the order of registration from the comparison, while a name listed twice on
    // one side still makes the two lists differ.
    std::sort(names.begin(), names.end());
    std::sort(guarded.begin(), guarded.end());
    EXPECT_EQ(names, guarded);
    // An unknown name is refused by the return value alone; the callback must not run as well.
    EXPECT_FALSE(dispatcher.handle("runtime_stat", [](Answer) { ADD_FAILURE() << "answered"; }));
}

// What the table's readers rely on: one entry per name, found by exactly that name; a handler
// for each; a help line and paragraph for the command line; and a command that reaches the
// release server runs queued, behind the install tree's other changes.
TEST(CommandTable, EachNameOnceWithAHandlerItsHelpAndAQueueForTheReleaseServer) {
    std::set<std::string_view> names;
    for (const auto& command : command_table()) {
        SCOPED_TRACE(command.name);
        EXPECT_TRUE(names.insert(command.name).second) << "listed twice";
        // Compares addresses: the lookup has to return the table's own entry, not a copy. The loop
        // variable must stay a reference for this.
        EXPECT_EQ(find_command(command.name), &command);
        EXPECT_NE(command.handler, nullptr);
        EXPECT_FALSE(command.summary.empty());
        EXPECT_FALSE(command.details.empty());
        // The rule goes one way only: a queued command need not use the release server.
        if (command.needs == Needs::ReleaseServer) {
            EXPECT_EQ(command.runs, Runs::Queued);
        }
    }
    // Near misses, such as another case, a trailing blank or a mere prefix, must not be found.
    for (std::string_view near : {"Runtime_State", "runtime_state ", "runtime_stat", "", "window.close"}) {
        EXPECT_EQ(find_command(near), nullptr) << near;
    }
}

}  // namespace
}  // namespace druvanta
