#pragma once

// verify URL: a release server looked at through the client's own HTTP client and release-client
// functions, with the same roots (the embedded Mozilla list and the build's extra CA) and proxies
// as the application: each component's latest manifest and its signature by hash, checked as an
// install checks them, the decoder, the version's own manifest, and a GET of every artifact URL
// that stops after the response's first bytes (the status and headers are what count; no body is
// read whole).

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "verify_report.hpp"

namespace druvanta::release {

struct ServedCheck {
    std::string base_url;
    std::span<const ReleaseKey> keys;
    bool allow_http = false;    // http:// base and artifact URLs, for tests
    std::string extra_ca_pem;   // trusted besides the application's roots (--ca-file)
    std::chrono::sys_seconds now{};
};

// One verdict per component the server publishes (a latest manifest it answers 404 for is not
// published); refused when the base URL is not one to check or the client cannot be built.
std::expected<std::vector<ComponentVerdict>, std::string> verify_served(const ServedCheck& check);

// Whether a verify operand names a server rather than a tree.
bool is_server_address(std::string_view operand);

}  // namespace druvanta::release
