/*
 * Turns progress events into text on a stream, as JSON lines, a redrawn bar or plain lines,
 * depending on the style fixed at construction. emit takes the mutex and hands the event to the
 * method for that style; these methods share the stream, the clock and the memory of what was
 * shown last, and so rely on the lock being held. After the last event, finish closes a bar left
 * open.
 */
#include "cli_events.hpp"

#include <chrono>
#include <cmath>
#include <string>

#include "printable.hpp"
#include "progress_events.hpp"

namespace druvanta::cli {

namespace {

// The message may carry a server's text (an error, a version): escaped for the terminal.
std::string label_of(const ProgressEvent& event) { return printable(event.op + " " + event.component); }

StderrProgressSink::Clock steady_clock_from_now() {
    const auto start = std::chrono::steady_clock::now();
    return [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
}

}  // namespace

std::string duration_text(double seconds) {
    // Rounds before splitting, so 59.6 seconds become 1:00 and not 0:60; 3723 gives 1:02:03. Zero,
    // negative and NaN input all give 0:00.
    const long total = seconds > 0 ? std::lround(seconds) : 0;
    const long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    char text[32];
    if (hours > 0) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, rest);
    else std::snprintf(text, sizeof text, "%ld:%02ld", minutes, rest);
    return text;
}

StderrProgressSink::StderrProgressSink(EventStyle style, std::FILE* out, Clock clock)
    : m_style(style), m_out(out), m_clock(clock ? std::move(clock) : steady_clock_from_now()) {}

void StderrProgressSink::emit(ProgressEvent event) noexcept {
    std::lock_guard lock(m_mutex);
    switch (m_style) {
    case EventStyle::Json:
        std::fprintf(m_out, "%s\n", progress_payload(event).c_str());
        std::fflush(m_out);
        return;
    case EventStyle::ProgressBar: draw_bar(event); return;
    case EventStyle::PlainLines: print_line(event); return;
    }
}

// The time so far, and while a download with a known size is under way, the time left at the
// rate seen so far.
std::string StderrProgressSink::timing(const ProgressEvent& event) const {
    const double elapsed = m_clock();
    std::string text = duration_text(elapsed);
    // Excludes 0, which would divide by zero, and 100, where nothing is left. At 25 percent after
    // 30 seconds the rest is 30 * 75 / 25 = 90 seconds, shown as "0:30, about 1:30 left".
    if (event.phase == ProgressPhase::Download && event.pct && *event.pct > 0.0 && *event.pct < 100.0) {
        text += ", about " + duration_text(elapsed * (100.0 - *event.pct) / *event.pct) + " left";
    }
    return text;
}

void StderrProgressSink::draw_bar(const ProgressEvent& event) {
    if (event.phase == ProgressPhase::Failed) {
        if (m_bar_drawn) std::fprintf(m_out, "\r\033[K");
        m_bar_drawn = false;
        std::fflush(m_out);
        return;
    }
    constexpr int kWidth = 30;
    const bool downloading = event.phase == ProgressPhase::Download;
    const double pct = event.pct.value_or(0.0);
    // Truncates, so a download at 99 percent fills 29 of the 30 places and needs 100 for a full
    // bar. Other phases have no share to show and draw it full.
    const int filled = downloading ? static_cast<int>(pct / 100.0 * kWidth) : kWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    const std::string label = label_of(event);
    const std::string message = printable(event.message);
    const std::string time = timing(event);
    if (downloading && event.pct) {
        // The closing escape clears the rest of the line, where a longer former text would
        // otherwise show through.
        std::fprintf(m_out, "\r%s [%s] %5.1f%% %s %s\033[K", label.c_str(), bar.c_str(), pct, message.c_str(),
                     time.c_str());
    } else {
        std::fprintf(m_out, "\r%s [%s] %s %s\033[K", label.c_str(), bar.c_str(), message.c_str(), time.c_str());
    }
    m_bar_drawn = true;
    if (event.phase == ProgressPhase::Done) {
        std::fprintf(m_out, "\n");
        m_bar_drawn = false;
    }
    std::fflush(m_out);
}

void StderrProgressSink::print_line(const ProgressEvent& event) {
    if (event.phase == ProgressPhase::Failed) return;
    // Whole quarters from 0 to 4, or -1 without a percentage: 49.9 gives 1. An event is dropped if
    // neither phase nor quarter has changed since the last printed line.
    const int quarter = event.pct ? static_cast<int>(*event.pct / 25.0) : -1;
    if (m_last_phase == event.phase && quarter == m_last_quarter) return;
    m_last_phase = event.phase;
    m_last_quarter = quarter;
    const std::string label = label_of(event);
    const std::string message = printable(event.message);
    const std::string time = timing(event);
    if (event.pct) std::fprintf(m_out, "%s: %s %.0f%% (%s)\n", label.c_str(), message.c_str(), *event.pct, time.c_str());
    else std::fprintf(m_out, "%s: %s (%s)\n", label.c_str(), message.c_str(), time.c_str());
}

void StderrProgressSink::finish() {
    std::lock_guard lock(m_mutex);
    if (m_bar_drawn) std::fprintf(m_out, "\n");
    m_bar_drawn = false;
}

}  // namespace druvanta::cli
