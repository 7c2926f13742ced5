#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "answer.hpp"

// The wire form of page calls: the page bridge fetches
// "{scheme}://call/{name, percent-encoded}?args={JSON object, percent-encoded}" and reads the
// answer from the response body. Request bodies are never read.
namespace druvanta::bridge_transport {

inline constexpr std::string_view kScheme = "druvanta-ipc";
// A call's whole address, arguments included; anything longer is refused unread.
inline constexpr std::size_t kMaxRequestLength = 256 * 1024;

struct Request {
    std::string name;
    std::string args_json;  // "{}" when the page sent none
};

// The call a request address carries, or a text saying why it is no call.
std::expected<Request, std::string> parse_request(std::string_view uri);

// {"ok":true,"value":<answer>} or {"ok":false,"value":"<failure text>"}, always valid UTF-8.
std::string response_body(const Answer& answer);

// Decodes %XX escapes; none for a malformed escape.
std::expected<std::string, std::string> percent_decode(std::string_view text);

}  // namespace druvanta::bridge_transport
