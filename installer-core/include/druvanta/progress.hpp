#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace druvanta {

enum class ProgressPhase { Download, Verify, Extract, Activate, Done, Failed };

// "download", "verify", "extract", "activate", "done", "failed".
std::string_view phase_name(ProgressPhase phase);

// One progress notification of an install or update operation.
struct ProgressEvent {
    std::string op;         // the command: "install_runtime", "update_engine", ...
    std::string component;  // "runtime", or the engine kind
    ProgressPhase phase;
    std::optional<double> pct;  // download events with a known size only
    std::string message;
};

// Receives the events of one operation, in order, on the operation's thread. emit never
// fails the caller and must not block on the page.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void emit(ProgressEvent event) noexcept = 0;
};

// What the store reports during one operation: the operation's op and component, which every
// event carries unchanged, and the sink the events go to. Sends on the calling thread.
class ProgressReporter {
public:
    ProgressReporter(std::string_view op, std::string_view component, ProgressSink& sink)
        : m_op(op), m_component(component), m_sink(sink) {}

    // A download event with its percentage and "Downloading…".
    void download(double pct) const;
    // An event of a step without a percentage.
    void step(ProgressPhase phase, std::string message) const;
    // The one failed event of an operation, carrying the text its answer fails with.
    void failed(std::string message) const { step(ProgressPhase::Failed, std::move(message)); }

    const std::string& op() const { return m_op; }
    const std::string& component() const { return m_component; }

private:
    std::string m_op;
    std::string m_component;
    ProgressSink& m_sink;
};

// The texts the store and the operations show while they work.
namespace progress_messages {
inline constexpr std::string_view kDownloading = "Downloading\u2026";
inline constexpr std::string_view kVerifying = "Verifying checksum\u2026";
inline constexpr std::string_view kInstallingRuntime = "Installing runtime\u2026";
inline constexpr std::string_view kUnpackingEngine = "Unpacking engine\u2026";
inline constexpr std::string_view kActivating = "Activating\u2026";
std::string runtime_ready(std::string_view version);
std::string engine_ready(std::string_view kind, std::string_view version);
}  // namespace progress_messages

}  // namespace druvanta
