#include "environment.hpp"

#include <cstdlib>

namespace druvanta::environment {

std::optional<std::string> variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace druvanta::environment
