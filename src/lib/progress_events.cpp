/*
 * Turns a progress event into one JSON object and hands it to the emitter under a fixed name, on
 * the thread that reported it.
 */
#include "progress_events.hpp"

#include "druvanta/json_writer.hpp"

namespace druvanta {

std::string progress_payload(const ProgressEvent& event) {
    JsonWriter json;
    json.begin_object().key("op").string(event.op).key("component").string(event.component);
    json.key("phase").string(phase_name(event.phase)).key("pct");
    // An unknown percentage is written as null, so the key is present in every payload.
    if (event.pct) json.number(*event.pct);
    else json.null();
    json.key("message").string(event.message).end_object();
    return json.take();
}

void EmitterProgressSink::emit(ProgressEvent event) noexcept {
    try {
        m_emitter.emit(kProgressEventName, progress_payload(event));
    } catch (...) {
        // Progress is informative only: a lost event never fails the install.
    }
}

}  // namespace druvanta
