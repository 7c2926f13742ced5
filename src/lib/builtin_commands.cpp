/*
 * Holds the commands a page can ask of the shell itself, as a table from name to grant and
 * handler. find_builtin gives the entry for a name, and a granted entry's handler takes a
 * BuiltinCall with the window, events, opener, settings and argument text and returns one Answer.
 * Handlers that need arguments parse the JSON anew on each call and answer with a failure when one
 * is absent.
 */
#include "builtin_commands.hpp"

#include <algorithm>
#include <array>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "messages.hpp"

namespace druvanta {

namespace {

constexpr std::array<std::string_view, 3> kOpenerScope = {"mailto:", "http://", "https://"};

// The built-ins' arguments: a JSON object whose members are read by name.
class Arguments {
public:
    explicit Arguments(std::string_view json) {
        // Parsing stops after the first complete value, so text after the closing brace is no
        // error. Strings are copied into the document, so json need not outlive the constructor.
        m_document.Parse<rapidjson::kParseStopWhenDoneFlag>(json.data(), json.size());
        // An array or a bare number parses too but has no members, and FindMember may be called
        // only on an object. The readers below test m_valid first for that reason.
        m_valid = !m_document.HasParseError() && m_document.IsObject();
    }
    // An absent member, one that is not a string and unreadable arguments all give nullopt, while
    // an empty string is a value. The result is a copy, so it outlives a temporary Arguments, and
    // it keeps embedded zero characters because the length is passed along.
    std::optional<std::string> text(const char* key) const {
        if (!m_valid) return std::nullopt;
        const auto it = m_document.FindMember(key);
        if (it == m_document.MemberEnd() || !it->value.IsString()) return std::nullopt;
        return std::string(it->value.GetString(), it->value.GetStringLength());
    }
    // The member as compact JSON, written anew so that only well-formed JSON travels on.
    std::string json(const char* key) const {
        // Unreadable arguments and an absent member both become "null", so the result can stand as
        // a JSON value in every case. A caller cannot tell them from a member that is null.
        if (!m_valid) return "null";
        const auto it = m_document.FindMember(key);
        if (it == m_document.MemberEnd()) return "null";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        it->value.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }
private:
    rapidjson::Document m_document;
    bool m_valid = false;
};

// Also the answer for a member of the wrong type, since text() does not tell that from an absent
// one.
Answer missing_argument(const BuiltinCall& call, std::string_view key) {
    return Answer::failure(messages::invalid_arguments(call.name, key));
}

Answer close(const BuiltinCall& call) { call.window.close(); return Answer::ok(); }
Answer minimize(const BuiltinCall& call) { call.window.minimize(); return Answer::ok(); }
Answer maximize(const BuiltinCall& call) { call.window.maximize(); return Answer::ok(); }
Answer unmaximize(const BuiltinCall& call) { call.window.unmaximize(); return Answer::ok(); }
Answer toggle_maximize(const BuiltinCall& call) { call.window.toggle_maximize(); return Answer::ok(); }

Answer start_dragging(const BuiltinCall& call) {
    if (!call.window.start_dragging()) return Answer::failure(messages::kNoButtonHeldForDragging);
    return Answer::ok();
}

Answer is_maximized(const BuiltinCall& call) { return Answer::ok(call.window.is_maximized()); }
Answer is_minimized(const BuiltinCall& call) { return Answer::ok(call.window.is_minimized()); }
Answer inner_size(const BuiltinCall& call) { return Answer::ok(call.window.inner_size()); }
Answer outer_position(const BuiltinCall& call) { return Answer::ok(call.window.outer_position()); }
Answer scale_factor(const BuiltinCall& call) { return Answer::ok(call.window.scale_factor()); }
// Wrapped in std::string because Answer::ok deletes the overload for a bare literal.
Answer theme(const BuiltinCall& call) { return Answer::ok(std::string(call.window.prefers_dark() ? "dark" : "light")); }
Answer title(const BuiltinCall& call) { return Answer::ok(call.window.title()); }
Answer app_name(const BuiltinCall& call) { return Answer::ok(call.settings.product_name); }
Answer app_version(const BuiltinCall& call) { return Answer::ok(call.settings.version); }

Answer listen(const BuiltinCall& call) {
    const auto event = Arguments(call.args_json).text("event");
    if (!event) return missing_argument(call, "event");
    // Without a view there is no page to register, so nothing happens, yet the call still
    // succeeds.
    if (call.view) call.events.listen(*call.view, *event);
    return Answer::ok();
}

Answer unlisten(const BuiltinCall& call) {
    const auto event = Arguments(call.args_json).text("event");
    if (!event) return missing_argument(call, "event");
    if (call.view) call.events.unlisten(*call.view, *event);
    return Answer::ok();
}

Answer emit(const BuiltinCall& call) {
    const Arguments args(call.args_json);
    const auto event = args.text("event");
    if (!event) return missing_argument(call, "event");
    // A call without a payload emits JSON null. Unlike listen, this needs no view.
    call.events.emit(*event, args.json("payload"));
    return Answer::ok();
}

Answer open_url(const BuiltinCall& call) {
    const auto url = Arguments(call.args_json).text("url");
    if (!url) return missing_argument(call, "url");
    // Tested before the opener is reached. The failure text is built from the command's name, not
    // from the address.
    if (!opener_may_open(*url)) return Answer::failure(messages::not_allowed_by_acl(call.name));
    call.opener.open_url(*url);
    return Answer::ok();
}

Answer reveal_item_in_dir(const BuiltinCall& call) {
    const auto path = Arguments(call.args_json).text("path");
    if (!path) return missing_argument(call, "path");
    call.opener.reveal_item_in_dir(*path);
    return Answer::ok();
}

Answer deep_link_current(const BuiltinCall& call) {
    // No link is a success with JSON null, not a failure.
    return call.deep_link ? Answer::ok(*call.deep_link) : Answer::ok();
}

// A refused entry has no handler, so the grant must be tested before the handler is called.
// Listing such a name keeps it distinct from an unknown one, for which find_builtin gives null.
constexpr std::array kTable = {
    BuiltinEntry{"window.close", Grant::Granted, close},
    BuiltinEntry{"window.minimize", Grant::Granted, minimize},
    BuiltinEntry{"window.maximize", Grant::Granted, maximize},
    BuiltinEntry{"window.unmaximize", Grant::Granted, unmaximize},
    BuiltinEntry{"window.toggle_maximize", Grant::Granted, toggle_maximize},
    BuiltinEntry{"window.start_dragging", Grant::Granted, start_dragging},
    BuiltinEntry{"window.is_maximized", Grant::Granted, is_maximized},
    BuiltinEntry{"window.is_minimized", Grant::Granted, is_minimized},
    BuiltinEntry{"window.inner_size", Grant::Granted, inner_size},
    BuiltinEntry{"window.outer_position", Grant::Granted, outer_position},
    BuiltinEntry{"window.scale_factor", Grant::Granted, scale_factor},
    BuiltinEntry{"window.theme", Grant::Granted, theme},
    BuiltinEntry{"window.title", Grant::Granted, title},
    BuiltinEntry{"app.name", Grant::Granted, app_name},
    BuiltinEntry{"app.version", Grant::Granted, app_version},
    BuiltinEntry{"event.listen", Grant::Granted, listen},
    BuiltinEntry{"event.unlisten", Grant::Granted, unlisten},
    BuiltinEntry{"event.emit", Grant::Granted, emit},
    BuiltinEntry{"opener.open_url", Grant::Granted, open_url},
    BuiltinEntry{"opener.reveal_item_in_dir", Grant::Granted, reveal_item_in_dir},
    BuiltinEntry{"deep_link.get_current", Grant::Granted, deep_link_current},
    BuiltinEntry{"window.set_title", Grant::Refused, nullptr},
    BuiltinEntry{"window.set_size", Grant::Refused, nullptr},
    BuiltinEntry{"window.set_min_size", Grant::Refused, nullptr},
    BuiltinEntry{"window.set_position", Grant::Refused, nullptr},
    BuiltinEntry{"window.set_fullscreen", Grant::Refused, nullptr},
    BuiltinEntry{"window.set_decorations", Grant::Refused, nullptr},
    BuiltinEntry{"window.set_always_on_top", Grant::Refused, nullptr},
    BuiltinEntry{"window.hide", Grant::Refused, nullptr},
    BuiltinEntry{"window.show", Grant::Refused, nullptr},
    BuiltinEntry{"window.center", Grant::Refused, nullptr},
};

}  // namespace

std::span<const BuiltinEntry> builtin_table() { return kTable; }

// Names must match exactly, case included. kTable has static storage, so the pointer stays valid
// for the life of the program.
const BuiltinEntry* find_builtin(std::string_view name) {
    const auto it = std::find_if(kTable.begin(), kTable.end(), [name](const auto& entry) { return entry.name == name; });
    return it == kTable.end() ? nullptr : &*it;
}

// Compares only the start of the address, character for character: "mailto:a" passes, while
// "Mailto:a" and an empty text do not.
bool opener_may_open(std::string_view url) {
    for (auto prefix : kOpenerScope) {
        if (url.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace druvanta
