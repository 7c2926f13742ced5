#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "answer.hpp"
#include "app_settings.hpp"
#include "builtin_commands.hpp"
#include "deep_link_handler.hpp"
#include "dispatcher.hpp"
#include "event_hub.hpp"
#include "page_view.hpp"
#include "permission_rule.hpp"
#include "window_host.hpp"

namespace druvanta {

// One call from a page: a name plus a JSON argument object. The caller and the view are what
// the window platform observed, never what the page claims.
struct PageCall {
    Caller caller;
    PageView* view = nullptr;
    std::string name;
    std::string args_json;  // the twelve commands ignore it; built-ins read theirs
};

// The call a page-bridge request carries, from its address and its Origin header. own_view is
// the window's view when the request came from it, else null: only that view is labelled with
// window_label, any other view is nobody the rule admits. The text why when the address is no
// call.
std::expected<PageCall, std::string> page_call_from_request(std::string_view uri, const std::string& origin,
                                                            PageView* own_view, const std::string& window_label);

// Everything the page can reach: the permission rule first, then the shell's built-ins or the
// dispatcher, else "Command {name} not found". Runs on the main thread; respond is called
// exactly once, at once or later from a background task.
class CommandSurface {
public:
    struct Parts {
        const AppSettings& settings;
        const PermissionRule& rule;
        const Dispatcher& dispatcher;
        WindowControls& window;
        LinkOpener& opener;
        EventHub& events;
        const DeepLinkHandler& deep_links;
    };

    explicit CommandSurface(Parts parts) : m_parts(std::move(parts)) {}

    void handle(const PageCall& call, Respond respond);

private:
    Respond after_pending_events(std::string_view name, Respond respond);

    Parts m_parts;
};

}  // namespace druvanta
