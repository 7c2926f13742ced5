/*
 * Gives the text for an error code straight from strerror.
 */
#include "os_error.hpp"

#include <cstring>

namespace druvanta::os_error {

std::string description(int code) { return std::strerror(code); }

}  // namespace druvanta::os_error
