#pragma once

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
// emit() may be called from any thread; everything that arrives before the main loop's next
// turn reaches each view in one script evaluation, in the order emitted. The pages' own
// listener bookkeeping (listen, unlisten, forget) runs on the main thread.
class EventHub : public EventEmitter {
public:
    EventHub(MainThread& main_thread, const PermissionRule& rule);
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    void emit(std::string_view event_name, const std::string& json_payload) override;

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
    void flush();

    MainThread& m_main_thread;
    const PermissionRule& m_rule;
    std::string m_origin_text;
    std::map<PageView*, std::set<std::string>> m_views;  // main thread only

    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_pending;
    bool m_flush_posted = false;
};

// "scheme://host" with ":port" unless it is the scheme's default, as location.origin shows it.
std::string origin_text(const Origin& origin);

}  // namespace druvanta
