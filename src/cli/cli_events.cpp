#include "cli_events.hpp"

#include <string>

#include "printable.hpp"
#include "progress_events.hpp"

namespace druvanta::cli {

namespace {

// The message may carry a server's text (an error, a version): escaped for the terminal.
std::string label_of(const ProgressEvent& event) { return printable(event.op + " " + event.component); }

}  // namespace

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

void StderrProgressSink::draw_bar(const ProgressEvent& event) {
    constexpr int kWidth = 30;
    const bool downloading = event.phase == ProgressPhase::Download;
    const double pct = event.pct.value_or(0.0);
    const int filled = downloading ? static_cast<int>(pct / 100.0 * kWidth) : kWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    const std::string label = label_of(event);
    const std::string message = printable(event.message);
    if (downloading && event.pct) {
        std::fprintf(m_out, "\r%s [%s] %5.1f%% %s\033[K", label.c_str(), bar.c_str(), pct, message.c_str());
    } else {
        std::fprintf(m_out, "\r%s [%s] %s\033[K", label.c_str(), bar.c_str(), message.c_str());
    }
    m_bar_drawn = true;
    if (event.phase == ProgressPhase::Done || event.phase == ProgressPhase::Failed) {
        std::fprintf(m_out, "\n");
        m_bar_drawn = false;
    }
    std::fflush(m_out);
}

void StderrProgressSink::print_line(const ProgressEvent& event) {
    const int quarter = event.pct ? static_cast<int>(*event.pct / 25.0) : -1;
    if (m_last_phase == event.phase && quarter == m_last_quarter) return;
    m_last_phase = event.phase;
    m_last_quarter = quarter;
    const std::string label = label_of(event);
    const std::string message = printable(event.message);
    if (event.pct) std::fprintf(m_out, "%s: %s %.0f%%\n", label.c_str(), message.c_str(), *event.pct);
    else std::fprintf(m_out, "%s: %s\n", label.c_str(), message.c_str());
}

void StderrProgressSink::finish() {
    std::lock_guard lock(m_mutex);
    if (m_bar_drawn) std::fprintf(m_out, "\n");
    m_bar_drawn = false;
}

}  // namespace druvanta::cli
