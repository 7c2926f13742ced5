#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace druvanta {

// A web origin: scheme and host in lower case, the port made explicit (80 for http, 443 for
// https) so that "http://a" and "http://a:80" compare equal.
struct Origin {
    std::string scheme;
    std::string host;
    unsigned port = 0;

    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https URL, or of a serialised origin as a browser sends it
// in its Origin header ("http://127.0.0.1:8787"). None for "null", other schemes, user info,
// a missing host or a bad port: such a sender matches no origin.
std::optional<Origin> parse_origin(std::string_view url);

}  // namespace druvanta
