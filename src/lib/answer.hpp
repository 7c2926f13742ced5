#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace druvanta {

// The answer to one page call: a success value as JSON text, or a failure whose JSON is the
// message as one JSON string.
struct Answer {
    bool success;
    std::string json;

    static Answer ok(std::string json_value) { return {true, std::move(json_value)}; }
    static Answer failure(std::string_view message);
};

// Answers a call exactly once; may be called from any thread.
using Respond = std::function<void(Answer)>;

}  // namespace druvanta
