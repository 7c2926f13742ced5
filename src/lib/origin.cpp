/*
 * Cuts an http or https URL down to its scheme, host and port. It splits at "://", ends the
 * authority at the first slash, question mark or hash, takes a port off its end, and gives up with
 * no origin as soon as a part does not fit.
 */
#include "origin.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace druvanta {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool host_is_plain(std::string_view host) {
    if (host.empty()) return false;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '[' || c == ']' || c == ':';
    });
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    Origin origin;
    origin.scheme = lower(url.substr(0, colon));
    unsigned default_port = 0;
    if (origin.scheme == "http") default_port = 80;
    else if (origin.scheme == "https") default_port = 443;
    else return std::nullopt;

    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string_view::npos) return std::nullopt;
    // A bracketed IPv6 host keeps its colons; the port follows the closing bracket.
    const auto bracket = rest.rfind(']');
    const auto port_colon = rest.rfind(':');
    std::string_view host = rest;
    origin.port = default_port;
    // In "[::1]:8080" the last colon is at 5, after the bracket at 4, so the port is 8080; in
    // "[::1]" the last colon is at 2, inside the brackets, so the default port stays.
    if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
        host = rest.substr(0, port_colon);
        const std::string_view digits = rest.substr(port_colon + 1);
        if (!digits.empty()) {
            unsigned port = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
            // Parsing stops at the first character that is no digit, so the end test is what
            // refuses "80a"; 70000 parses but fails the range.
            if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
                return std::nullopt;
            }
            origin.port = port;
        }
    }
    if (!host_is_plain(host)) return std::nullopt;
    origin.host = lower(host);
    return origin;
}

}  // namespace druvanta
