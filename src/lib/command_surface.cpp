#include "command_surface.hpp"

#include <array>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "bridge_transport.hpp"
#include "builtin_commands.hpp"
#include "messages.hpp"
#include "page_call_kind.hpp"

namespace druvanta {

namespace {

constexpr std::array<std::string_view, 3> kOpenerScope = {"mailto:", "http://", "https://"};

// The built-ins' arguments: a JSON object whose members are read by name.
class Arguments {
public:
    explicit Arguments(const std::string& json) {
        m_document.Parse<rapidjson::kParseStopWhenDoneFlag>(json.c_str(), json.size());
        m_valid = !m_document.HasParseError() && m_document.IsObject();
    }
    bool valid() const { return m_valid; }
    std::optional<std::string> text(const char* key) const {
        if (!m_valid) return std::nullopt;
        const auto it = m_document.FindMember(key);
        if (it == m_document.MemberEnd() || !it->value.IsString()) return std::nullopt;
        return std::string(it->value.GetString(), it->value.GetStringLength());
    }
    // The member as compact JSON, written anew so that only well-formed JSON travels on.
    std::string json(const char* key) const {
        const auto it = m_document.FindMember(key);
        if (!m_valid || it == m_document.MemberEnd()) return "null";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        it->value.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }
private:
    rapidjson::Document m_document;
    bool m_valid = false;
};

Answer done() { return Answer::ok(); }

}  // namespace

bool opener_may_open(std::string_view url) {
    for (auto prefix : kOpenerScope) {
        if (url.starts_with(prefix)) return true;
    }
    return false;
}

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
            respond(run_builtin(call, *classified.builtin));
            return;
        }
        break;
    }
    if (!m_parts.dispatcher.handle(call.name, after_pending_events(call.name, respond))) {
        respond(Answer::failure(messages::command_not_found(call.name)));
    }
}

Respond CommandSurface::after_pending_events(std::string_view name, Respond respond) {
    // Events wait for their pace; a task's answer must still come after its last event.
    // Commands that answer at once send none, and do not hurry the pace.
    const CommandEntry* command = find_command(name);
    if (!command || command->runs != Runs::Queued) return respond;
    return [&events = m_parts.events, respond = std::move(respond)](Answer answer) {
        events.deliver_pending_first();
        respond(std::move(answer));
    };
}

Answer CommandSurface::run_builtin(const PageCall& call, Builtin command) {
    WindowControls& window = m_parts.window;
    const Arguments args(call.args_json);
    switch (command) {
    case Builtin::WindowClose: window.close(); return done();
    case Builtin::WindowMinimize: window.minimize(); return done();
    case Builtin::WindowMaximize: window.maximize(); return done();
    case Builtin::WindowUnmaximize: window.unmaximize(); return done();
    case Builtin::WindowToggleMaximize: window.toggle_maximize(); return done();
    case Builtin::WindowStartDragging:
        if (!window.start_dragging()) return Answer::failure(messages::kNoButtonHeldForDragging);
        return done();
    case Builtin::WindowIsMaximized: return Answer::ok(window.is_maximized());
    case Builtin::WindowIsMinimized: return Answer::ok(window.is_minimized());
    case Builtin::WindowInnerSize: return Answer::ok(window.inner_size());
    case Builtin::WindowOuterPosition: return Answer::ok(window.outer_position());
    case Builtin::WindowScaleFactor: return Answer::ok(window.scale_factor());
    case Builtin::WindowTheme: return Answer::ok(std::string(window.prefers_dark() ? "dark" : "light"));
    case Builtin::WindowTitle: return Answer::ok(window.title());
    case Builtin::AppName: return Answer::ok(m_parts.settings.product_name);
    case Builtin::AppVersion: return Answer::ok(m_parts.settings.version);
    case Builtin::EventListen:
    case Builtin::EventUnlisten: {
        const auto event = args.text("event");
        if (!event) return Answer::failure(messages::invalid_arguments(call.name, "event"));
        if (call.view && command == Builtin::EventListen) m_parts.events.listen(*call.view, *event);
        if (call.view && command == Builtin::EventUnlisten) m_parts.events.unlisten(*call.view, *event);
        return done();
    }
    case Builtin::EventEmit: {
        const auto event = args.text("event");
        if (!event) return Answer::failure(messages::invalid_arguments(call.name, "event"));
        m_parts.events.emit(*event, args.json("payload"));
        return done();
    }
    case Builtin::OpenerOpenUrl: {
        const auto url = args.text("url");
        if (!url) return Answer::failure(messages::invalid_arguments(call.name, "url"));
        if (!opener_may_open(*url)) return Answer::failure(messages::not_allowed_by_acl(call.name));
        m_parts.opener.open_url(*url);
        return done();
    }
    case Builtin::OpenerRevealItemInDir: {
        const auto path = args.text("path");
        if (!path) return Answer::failure(messages::invalid_arguments(call.name, "path"));
        m_parts.opener.reveal_item_in_dir(*path);
        return done();
    }
    case Builtin::DeepLinkGetCurrent:
        return m_parts.deep_link ? Answer::ok(*m_parts.deep_link) : done();
    default:
        // The refused built-ins never get here: the permission rule stops them.
        return Answer::failure(messages::not_allowed_by_acl(call.name));
    }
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
