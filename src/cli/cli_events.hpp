#pragma once

#include <cstdio>
#include <mutex>
#include <optional>

#include "druvanta/progress.hpp"

namespace druvanta::cli {

enum class EventStyle { Json, ProgressBar, PlainLines };

// Shows progress events on a stream (stderr): one JSON line each ("installer://progress"
// payloads), a redrawn bar on a terminal, or a line per phase (and per quarter of a
// download) otherwise. Called from the install worker; lines never interleave.
class StderrProgressSink : public ProgressSink {
public:
    explicit StderrProgressSink(EventStyle style, std::FILE* out = stderr) : m_style(style), m_out(out) {}
    void emit(ProgressEvent event) noexcept override;
    // Ends a bar that is still drawn, so the answer starts on a line of its own.
    void finish();

private:
    void draw_bar(const ProgressEvent& event);
    void print_line(const ProgressEvent& event);

    EventStyle m_style;
    std::FILE* m_out;
    std::mutex m_mutex;
    bool m_bar_drawn = false;
    std::optional<ProgressPhase> m_last_phase;
    int m_last_quarter = -1;
};

}  // namespace druvanta::cli
