/*
 * Turns a page's request into a PageCall and carries it through the permission rule to a
 * built-in's handler or the dispatcher. page_call_from_request parses the address and attaches the
 * observed origin and view; handle classifies the name and acts on the rule's verdict. The answer
 * goes back through respond, wrapped for queued commands so that pending events go out first.
 */
#include "command_surface.hpp"

#include "bridge_transport.hpp"
#include "builtin_commands.hpp"
#include "messages.hpp"
#include "page_call_kind.hpp"

namespace druvanta {

void CommandSurface::handle(const PageCall& call, Respond respond) {
    const ClassifiedCall classified = classify_page_call(call.name);
    switch (m_parts.rule.check(call.caller, classified.kind)) {
    case Verdict::Refused:
        respond(Answer::failure(messages::not_allowed_by_acl(call.name)));
        return;
    case Verdict::NotChecked:
        break;
    case Verdict::Allowed:
        if (classified.builtin) {
            const Parts& parts = m_parts;
            // The handler is null for a built-in outside the permission set, so this call relies
            // on the rule answering Refused for it.
            respond(classified.builtin->handler(BuiltinCall{call.name, call.args_json, call.view, parts.settings,
                                                            parts.window, parts.opener, parts.events,
                                                            parts.deep_links.current()}));
            return;
        }
        break;
    }
    // respond is copied into the wrapper, so it is still usable below when the dispatcher does not
    // take the name.
    if (!m_parts.dispatcher.handle(call.name, after_pending_events(call.name, respond))) {
        respond(Answer::failure(messages::command_not_found(call.name)));
    }
}

Respond CommandSurface::after_pending_events(std::string_view name, Respond respond) {
    // Events wait for their pace; a task's answer must still come after its last event.
    // Commands that answer at once send none, and do not hurry the pace.
    const CommandEntry* command = find_command(name);
    if (!command || command->runs != Runs::Queued) return respond;
    // The hub is captured by reference and used when the answer arrives, so it must outlive every
    // queued operation.
    return [&events = m_parts.events, respond = std::move(respond)](Answer answer) {
        events.deliver_pending_first();
        respond(std::move(answer));
    };
}

std::expected<PageCall, std::string> page_call_from_request(std::string_view uri, const std::string& origin,
                                                            PageView* own_view, const std::string& window_label) {
    auto parsed = bridge_transport::parse_request(uri);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    PageCall call;
    call.caller.window_label = own_view ? window_label : std::string();
    call.caller.origin_header = origin;
    call.view = own_view;
    call.name = std::move(parsed->name);
    call.args_json = std::move(parsed->args_json);
    return call;
}

}  // namespace druvanta
