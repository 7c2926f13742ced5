/*
 * Names the progress phases, sends progress events to a sink and words some of their messages.
 * Both reporter methods stamp the event with the reporter's own operation and component.
 */
#include "druvanta/progress.hpp"

namespace druvanta {

std::string_view phase_name(ProgressPhase phase) {
    switch (phase) {
    case ProgressPhase::Download: return "download";
    case ProgressPhase::Verify: return "verify";
    case ProgressPhase::Extract: return "extract";
    case ProgressPhase::Activate: return "activate";
    case ProgressPhase::Done: return "done";
    case ProgressPhase::Failed: return "failed";
    }
    // Reached just for a value outside the enumerators; the switch has no default, so compilers
    // can warn about an unhandled phase.
    return "";
}

void ProgressReporter::download(double pct) const {
    m_sink.emit({m_op, m_component, ProgressPhase::Download, pct, std::string(progress_messages::kDownloading)});
}

// Steps carry no percentage, unlike download.
void ProgressReporter::step(ProgressPhase phase, std::string message) const {
    m_sink.emit({m_op, m_component, phase, std::nullopt, std::move(message)});
}

namespace progress_messages {
std::string runtime_ready(std::string_view version) { return "Runtime " + std::string(version) + " ready"; }
std::string engine_ready(std::string_view kind, std::string_view version) {
    return std::string(kind) + " engine " + std::string(version) + " ready";
}
}  // namespace progress_messages

}  // namespace druvanta
