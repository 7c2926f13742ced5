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
