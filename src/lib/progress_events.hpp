#pragma once

#include <string>
#include <string_view>

#include "druvanta/progress.hpp"

namespace druvanta {

inline constexpr std::string_view kProgressEventName = "installer://progress";

// {"op":..,"component":..,"phase":..,"pct":number|null,"message":..}, members in that order,
// pct in its shortest round-trip form (0.0, 33.333333333333336, 100.0).
std::string progress_payload(const ProgressEvent& event);

// Delivers named events with JSON payloads to whoever shows them (the window, the CLI).
// Called from operation threads; must not block on the page.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    virtual void emit(std::string_view event_name, const std::string& json_payload) = 0;
};

// The application's sink: each event as "installer://progress" through the emitter, in order.
// A failure to deliver is dropped; the operation goes on.
class EmitterProgressSink : public ProgressSink {
public:
    explicit EmitterProgressSink(EventEmitter& emitter) : m_emitter(emitter) {}
    void emit(ProgressEvent event) noexcept override;
private:
    EventEmitter& m_emitter;
};

}  // namespace druvanta
