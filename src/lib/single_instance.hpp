#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "deep_link.hpp"

namespace druvanta {

// The user's one running window. The first start of the program holds it for its whole run; a
// later start hands its message (its link, or nothing) to that process and ends without a window
// of its own. One implementation per platform, made by the window platform; tests put fakes in
// its place.
class InstanceChannel {
public:
    // A longer message is dropped unread.
    static constexpr std::size_t kMaxMessageBytes = kMaxDeepLinkBytes;

    enum class Claim {
        First,       // this process is the user's instance until it ends
        HandedOver,  // the running instance took the message; this process has nothing to do
    };

    virtual ~InstanceChannel() = default;

    // Once, before the window opens. Blocks while the running instance is still starting (a few
    // seconds at most). The reason when this process could neither become the instance nor reach
    // the running one.
    virtual std::expected<Claim, std::string> claim(std::string_view message) = 0;

    // After claim() answered First; once, on the main thread. From then on each message that a
    // later start hands over reaches on_message on the main thread as it arrived: outside input,
    // at most kMaxMessageBytes, unchecked otherwise. Never blocks the loop.
    virtual void listen(std::function<void(std::string)> on_message) = 0;
};

}  // namespace druvanta
