#include "deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace druvanta {

std::optional<std::string> deep_link_from_arguments(std::span<const std::string> arguments, std::string_view scheme) {
    for (const auto& argument : arguments) {
        if (argument.size() <= scheme.size() || argument[scheme.size()] != ':') continue;
        const bool same = std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
        if (same) return argument;
    }
    return std::nullopt;
}

}  // namespace druvanta
