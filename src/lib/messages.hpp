#pragma once

#include <string>
#include <string_view>

#include "operation_messages.hpp"

// Every text of the command layer that reaches the page, one place per message. The texts of
// the install operations come in through operation_messages.hpp.
namespace druvanta::messages {

inline std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace druvanta::messages
