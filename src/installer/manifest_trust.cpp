/*
 * Splits a text at its spaces into release keys and gives up the whole list at the first bad
 * entry.
 */
#include "manifest_trust.hpp"

namespace druvanta {

std::optional<std::vector<ReleaseKey>> release_keys_from(std::string_view text) {
    std::vector<ReleaseKey> keys;
    while (!text.empty()) {
        // "A  B" yields "A", an empty piece that is skipped, and "B"; empty text yields an empty
        // list, not none.
        const std::size_t end = text.find(' ');
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) {
            const auto key = parse_release_key(line);
            if (!key) return std::nullopt;
            keys.push_back(*key);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return keys;
}

}  // namespace druvanta
