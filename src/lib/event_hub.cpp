/*
 * Collects events from any thread under a mutex and hands them in batches to the listening views
 * on the main thread. An emit posts a delivery only when the hub is idle; that delivery takes the
 * whole pending list, books another turn one pace later, and the hub goes idle once such a turn
 * finds nothing. The map of views has no lock, so whatever touches it must run on the main thread.
 */
#include "event_hub.hpp"

#include "druvanta/json_writer.hpp"
#include "druvanta/text.hpp"

namespace druvanta {

std::string origin_text(const Origin& origin) {
    const bool default_port = (origin.scheme == "http" && origin.port == 80) ||
                              (origin.scheme == "https" && origin.port == 443);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the concatenation at -O3.
    std::string text = origin.scheme;
    text += "://";
    text += origin.host;
    if (!default_port) {
        text += ':';
        text += std::to_string(origin.port);
    }
    return text;
}

EventHub::EventHub(MainThread& main_thread, const PermissionRule& rule)
    : m_main_thread(main_thread), m_rule(rule), m_origin_text(origin_text(rule.dashboard())) {}

void EventHub::emit(std::string_view event_name, const std::string& json_payload) {
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        m_pending.emplace_back(std::string(event_name), json_payload);
        // Only the emit that finds the hub idle posts a turn. With events at 0, 10 and 50 ms and a
        // first turn at 1 ms, the first goes out alone and the other two leave together at about
        // 101 ms.
        post = m_pace == Pace::idle;
        if (post) m_pace = Pace::posted;
    }
    if (post) m_main_thread.post(m_lifeline.guard([this] { deliver_and_rest(); }));
}

void EventHub::deliver_pending_first() {
    {
        // Empty means everything emitted so far was taken on the main thread already, and its
        // delivery ends before anything posted from here runs.
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) return;
    }
    // The pace is left as it is: a turn already booked still comes, takes whatever is newer or
    // finds nothing, and sets the hub idle itself.
    m_main_thread.post(m_lifeline.guard([this] {
        std::vector<std::pair<std::string, std::string>> events;
        {
            std::lock_guard lock(m_mutex);
            events.swap(m_pending);
        }
        deliver(std::move(events));
    }));
}

void EventHub::deliver_and_rest() {
    std::vector<std::pair<std::string, std::string>> events;
    {
        std::lock_guard lock(m_mutex);
        // The empty test and the change to idle share one lock. An emit therefore either lands
        // before them and is taken here, or sees idle and posts its own turn; apart, an event
        // could stay pending with no turn booked.
        if (m_pending.empty()) {
            m_pace = Pace::idle;
            return;
        }
        events.swap(m_pending);
        m_pace = Pace::resting;
    }
    m_main_thread.post_after(pace, m_lifeline.guard([this] { deliver_and_rest(); }));
    deliver(std::move(events));
}

void EventHub::deliver(std::vector<std::pair<std::string, std::string>> events) {
    if (events.empty()) return;
    for (auto& [view, names] : m_views) {
        // The rule is asked again for each batch with the view's current address. A view that
        // fails it misses these events for good, since the batch is not kept.
        if (names.empty() || !m_rule.admits(view->label(), view->current_url())) continue;
        std::vector<std::pair<std::string, std::string>> wanted;
        for (const auto& event : events) {
            if (names.contains(event.first)) wanted.push_back(event);
        }
        if (!wanted.empty()) view->run_script(delivery_script(m_origin_text, wanted));
    }
}

std::string EventHub::delivery_script(const std::string& origin,
                                      const std::vector<std::pair<std::string, std::string>>& events) {
    // The payloads are JSON written by this process; the origin check runs in the page itself,
    // so a navigation between the check above and this evaluation delivers nothing elsewhere.
    std::string script = "(function(){if(window.location.origin!==" + json_string(origin) +
                         "||typeof window.__druvantaDeliver!=='function')return;window.__druvantaDeliver([";
    bool first = true;
    // Events a and b with payloads 1 and 2 become ["a",1],["b",2]. The payload goes in unquoted,
    // so one that is not valid JSON would break the script for the whole batch.
    for (const auto& [name, payload] : events) {
        if (!std::exchange(first, false)) script += ',';
        script += '[' + json_string(utf8_lossy(name)) + ',' + payload + ']';
    }
    script += "]);})();";
    return script;
}

void EventHub::add_view(PageView& view) { m_views.try_emplace(&view); }

void EventHub::remove_view(PageView& view) { m_views.erase(&view); }

// Names are kept in a set: listening twice for one name still delivers it once, and a single
// unlisten ends it.
void EventHub::listen(PageView& view, const std::string& event_name) { m_views[&view].insert(event_name); }

void EventHub::unlisten(PageView& view, const std::string& event_name) {
    if (auto it = m_views.find(&view); it != m_views.end()) it->second.erase(event_name);
}

void EventHub::forget_listeners(PageView& view) {
    if (auto it = m_views.find(&view); it != m_views.end()) it->second.clear();
}

}  // namespace druvanta
