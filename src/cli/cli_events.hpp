#pragma once

#include <mutex>
#include <string>

#include "progress_events.hpp"

namespace druvanta::cli {

enum class EventStyle { Json, ProgressBar, PlainLines };

// Shows progress events on stderr: one JSON line each, a redrawn bar on a terminal, or a line
// per phase (and per quarter of a download) otherwise.
class StderrEventEmitter : public EventEmitter {
public:
    explicit StderrEventEmitter(EventStyle style) : m_style(style) {}
    void emit(std::string_view event_name, const std::string& json_payload) override;
    // Ends a bar that is still drawn, so the answer starts on a line of its own.
    void finish();
private:
    EventStyle m_style;
    std::mutex m_mutex;
    bool m_bar_drawn = false;
    std::string m_last_phase;
    int m_last_quarter = -1;
};

}  // namespace druvanta::cli
