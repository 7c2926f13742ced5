#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "druvanta/state_report.hpp"
#include "operation_error.hpp"
#include "window_host.hpp"

namespace druvanta {

// What a call answers with on success: nothing (JSON null), yes or no, a number, a text (a
// version, a name), the state of the install tree, or the window's size or position.
using AnswerValue = std::variant<std::monostate, bool, double, std::string, RuntimeState, WindowControls::Size,
                                 WindowControls::Position>;

// The answer to one call, kept typed until it leaves the process: a value, or the text of a
// failure and, for an install operation's failure, what failed.
struct Answer {
    bool success = true;
    AnswerValue value;                    // on success
    std::string message;                  // on failure
    std::optional<OperationError> error;  // on an operation's failure

    static Answer ok(AnswerValue value = {}) { return {true, std::move(value), {}, std::nullopt}; }
    // A text is passed as std::string: a bare literal would otherwise quietly answer true.
    static Answer ok(const char*) = delete;
    static Answer failure(std::string_view message) { return {false, {}, std::string(message), std::nullopt}; }
    // An operation's failure. Its text is made here, the one place for the page's answer and
    // the command line's alike; the error stays for a front end that tells the kinds apart.
    static Answer failure(OperationError error);

    // The value as compact JSON text, or on failure the message as one JSON string. Only where
    // the answer leaves the process: the page's response and the command line's --json.
    std::string json() const;
};

// Answers a call exactly once; may be called from any thread.
using Respond = std::function<void(Answer)>;

}  // namespace druvanta
