#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "progress_events.hpp"

namespace druvanta {

// The deep-link handler: the link the page's query answers, first the one the process was
// started with, then the last one a later start of the program handed over. Main thread only.
class DeepLinkHandler {
public:
    // events carries "deep-link://opened" to the page; it must outlive the handler.
    DeepLinkHandler(std::string scheme, std::optional<std::string> started_with, EventEmitter& events);

    const std::optional<std::string>& current() const { return m_current; }

    // What a handed-over message did.
    enum class Handover {
        Shown,    // empty: a start without a link, which only wants the window in front
        Opened,   // a link of the scheme: now the current one, and sent to the page
        Refused,  // anything else: nothing changed, nothing sent
    };
    // A message a later start handed over: empty, or its link. The message comes from outside
    // this process and is checked here (is_deep_link) before anything acts on it.
    Handover take_handover(std::string_view message);

private:
    std::string m_scheme;
    std::optional<std::string> m_current;
    EventEmitter& m_events;
};

}  // namespace druvanta
