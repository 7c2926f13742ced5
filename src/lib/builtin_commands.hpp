#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "answer.hpp"
#include "app_settings.hpp"
#include "event_hub.hpp"
#include "page_view.hpp"
#include "window_host.hpp"

namespace druvanta {

// What a built-in is given: the page's call and the parts of the shell it acts on. The
// references live for the call only; a built-in runs on the main thread and answers at once.
struct BuiltinCall {
    std::string_view name;
    std::string_view args_json;  // a JSON object whose members the built-in reads by name
    PageView* view;              // the calling view; null when the call came from no view of the window
    const AppSettings& settings;
    WindowControls& window;
    LinkOpener& opener;
    EventHub& events;
    const std::optional<std::string>& deep_link;
};

using BuiltinHandler = Answer (*)(const BuiltinCall& call);

// Whether the dashboard's permission set holds a built-in.
enum class Grant {
    Granted,
    Refused,  // known to the shell but outside the permission set: always refused, never run
};

// One of the shell's own commands beside the twelve of the dispatcher, named "{group}.{action}".
// The entry is checked where the table is compiled: a granted built-in without a handler, or a
// refused one with a handler that could never run, does not compile.
struct BuiltinEntry {
    consteval BuiltinEntry(std::string_view entry_name, Grant entry_grant, BuiltinHandler entry_handler)
        : name(entry_name), grant(entry_grant), handler(entry_handler) {
        if ((grant == Grant::Granted) != (handler != nullptr)) {
            throw "a granted built-in needs a handler, and a refused one has none";
        }
    }

    std::string_view name;
    Grant grant;
    BuiltinHandler handler;  // set exactly when granted
};

// Every built-in command, granted or not. This table is the permission set for built-ins.
std::span<const BuiltinEntry> builtin_table();

// The built-in of exactly that name (case and all), if any.
const BuiltinEntry* find_builtin(std::string_view name);

// Whether the link opener may open the URL: "mailto:*", "http://*" or "https://*".
bool opener_may_open(std::string_view url);

}  // namespace druvanta
