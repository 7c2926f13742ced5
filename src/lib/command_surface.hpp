#pragma once

#include <optional>
#include <string>

#include "answer.hpp"
#include "app_settings.hpp"
#include "builtin_commands.hpp"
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
        std::optional<std::string> deep_link;
    };

    explicit CommandSurface(Parts parts) : m_parts(std::move(parts)) {}

    void handle(const PageCall& call, Respond respond);

private:
    Answer run_builtin(const PageCall& call, Builtin command);

    Parts m_parts;
};

// Whether the link opener may open the URL: "mailto:*", "http://*" or "https://*".
bool opener_may_open(std::string_view url);

}  // namespace druvanta
