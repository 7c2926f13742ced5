#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>

#include "druvanta/progress.hpp"

namespace druvanta::cli {

enum class EventStyle { Json, ProgressBar, PlainLines };

// Shows progress events on a stream (stderr): one JSON line each ("installer://progress"
// payloads), a redrawn bar on a terminal, or a line per phase (and per quarter of a download)
// otherwise. For people, the time taken so far and, while downloading, an estimate of the time
// left are added; a failed event only clears the bar, since the answer states the failure.
// Called from the install worker; lines never interleave.
class StderrProgressSink : public ProgressSink {
public:
    // Seconds since the command started; the steady clock unless a test gives its own.
    using Clock = std::function<double()>;

    explicit StderrProgressSink(EventStyle style, std::FILE* out = stderr, Clock clock = {});
    void emit(ProgressEvent event) noexcept override;
    // Ends a bar that is still drawn, so the answer starts on a line of its own.
    void finish();

private:
    void draw_bar(const ProgressEvent& event);
    void print_line(const ProgressEvent& event);
    std::string timing(const ProgressEvent& event) const;

    EventStyle m_style;
    std::FILE* m_out;
    Clock m_clock;
    std::mutex m_mutex;
    bool m_bar_drawn = false;
    std::optional<ProgressPhase> m_last_phase;
    int m_last_quarter = -1;
};

// "0:07", "12:30", "1:02:03".
std::string duration_text(double seconds);

}  // namespace druvanta::cli
