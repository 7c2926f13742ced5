#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "main_thread.hpp"
#include "page_view.hpp"
#include "permission_rule.hpp"
#include "progress_events.hpp"

namespace druvanta {

// Delivers named events to the pages that listen for them and that the permission rule admits.
// emit() may be called from any thread. Every event reaches each view in the order emitted, in
// one script evaluation per batch and at most one batch per pace: an install sends an event per
// downloaded chunk, and evaluating them as they come keeps the page and the processors too busy
// to answer its user (measured with bench/window_run). The first event after a quiet pace goes
// out on the loop's next turn. The pages' own listener bookkeeping (listen, unlisten, forget)
// runs on the main thread.
class EventHub : public EventEmitter {
public:
    // Ten batches a second still move a progress bar smoothly.
    static constexpr std::chrono::milliseconds pace{100};

    EventHub(MainThread& main_thread, const PermissionRule& rule);
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    void emit(std::string_view event_name, const std::string& json_payload) override;
    // Any thread: what was emitted so far reaches the views before any work posted to the main
    // thread after this call, whatever the pace; a task's answer must not overtake its events.
    void deliver_pending_first();

    void add_view(PageView& view);
    void remove_view(PageView& view);
    void listen(PageView& view, const std::string& event_name);
    void unlisten(PageView& view, const std::string& event_name);
    // The view shows a new page: its listeners went with the old one.
    void forget_listeners(PageView& view);

    // The script that hands a batch to the page bridge, run only on a page of origin_text.
    static std::string delivery_script(const std::string& origin_text,
                                       const std::vector<std::pair<std::string, std::string>>& events);

private:
    // Main thread: sends what is pending and rests one pace, or goes idle when nothing is.
    void deliver_and_rest();
    void deliver(std::vector<std::pair<std::string, std::string>> events);

    MainThread& m_main_thread;
    const PermissionRule& m_rule;
    std::string m_origin_text;
    std::map<PageView*, std::set<std::string>> m_views;  // main thread only

    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_pending;
    enum class Pace { idle, posted, resting } m_pace = Pace::idle;
    // Work posted by the hub does nothing once the hub is gone: a rest may outlast it.
    Lifeline m_lifeline;
};

// "scheme://host" with ":port" unless it is the scheme's default, as location.origin shows it.
std::string origin_text(const Origin& origin);

}  // namespace druvanta
