#include "cli_events.hpp"

#include <cstdio>

#include <rapidjson/document.h>

#include "printable.hpp"

namespace druvanta::cli {

void StderrEventEmitter::emit(std::string_view, const std::string& json_payload) {
    std::lock_guard lock(m_mutex);
    if (m_style == EventStyle::Json) {
        std::fprintf(stderr, "%s\n", json_payload.c_str());
        std::fflush(stderr);
        return;
    }
    rapidjson::Document event;
    event.Parse(json_payload.c_str(), json_payload.size());
    if (!event.IsObject()) return;
    // The message may carry a server's text (an error, a version): escaped for the terminal.
    const std::string phase = event["phase"].GetString();
    const std::string message = printable(event["message"].GetString());
    const std::string label = printable(std::string(event["op"].GetString()) + " " + event["component"].GetString());
    const bool has_pct = event["pct"].IsNumber();
    const double pct = has_pct ? event["pct"].GetDouble() : 0.0;

    if (m_style == EventStyle::ProgressBar) {
        constexpr int kWidth = 30;
        const int filled = phase == "download" ? static_cast<int>(pct / 100.0 * kWidth) : kWidth;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kWidth, ' ');
        if (phase == "download" && has_pct) {
            std::fprintf(stderr, "\r%s [%s] %5.1f%% %s\033[K", label.c_str(), bar.c_str(), pct, message.c_str());
        } else {
            std::fprintf(stderr, "\r%s [%s] %s\033[K", label.c_str(), bar.c_str(), message.c_str());
        }
        m_bar_drawn = true;
        if (phase == "done" || phase == "failed") {
            std::fprintf(stderr, "\n");
            m_bar_drawn = false;
        }
        std::fflush(stderr);
        return;
    }
    const int quarter = has_pct ? static_cast<int>(pct / 25.0) : -1;
    if (phase == m_last_phase && quarter == m_last_quarter) return;
    m_last_phase = phase;
    m_last_quarter = quarter;
    if (has_pct) std::fprintf(stderr, "%s: %s %.0f%%\n", label.c_str(), message.c_str(), pct);
    else std::fprintf(stderr, "%s: %s\n", label.c_str(), message.c_str());
}

void StderrEventEmitter::finish() {
    std::lock_guard lock(m_mutex);
    if (m_bar_drawn) std::fprintf(stderr, "\n");
    m_bar_drawn = false;
}

}  // namespace druvanta::cli
