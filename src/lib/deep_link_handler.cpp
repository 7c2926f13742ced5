/*
 * Checks a handed-over message before it replaces the current link, so a refused one leaves the
 * earlier link in place.
 */
#include "deep_link_handler.hpp"

#include "deep_link.hpp"
#include "druvanta/json_writer.hpp"

namespace druvanta {

DeepLinkHandler::DeepLinkHandler(std::string scheme, std::optional<std::string> started_with, EventEmitter& events)
    : m_scheme(std::move(scheme)), m_current(std::move(started_with)), m_events(events) {}

DeepLinkHandler::Handover DeepLinkHandler::take_handover(std::string_view message) {
    if (message.empty()) return Handover::Shown;
    if (!is_deep_link(message, m_scheme)) return Handover::Refused;
    // Stored before the event goes out, so a page that queries on receiving it gets this link.
    m_current = std::string(message);
    m_events.emit(kDeepLinkOpenedEvent, json_string(*m_current));
    return Handover::Opened;
}

}  // namespace druvanta
