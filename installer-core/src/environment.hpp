#pragma once

#include <optional>
#include <string>
#include <string_view>

// The process environment, one implementation per system (environment_posix.cpp,
// environment_win.cpp). Any thread; reads the environment at every call.
namespace druvanta::environment {

// The value of the variable as UTF-8 text; none when it is not defined (an empty value is
// defined). On Windows the name is matched as the system does, without regard to letter case.
std::optional<std::string> variable(std::string_view name);

}  // namespace druvanta::environment
