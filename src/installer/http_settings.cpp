/*
 * Builds the compiled-in HTTP settings and words the details of transfers that a bound or an early
 * close ended.
 */
#include "http_settings.hpp"

#include <cstddef>
#include <string>

namespace druvanta {

namespace embedded {
extern const unsigned char extra_ca[];
extern const std::size_t extra_ca_size;
}  // namespace embedded

HttpSettings HttpSettings::application() {
    HttpSettings settings;
    // The explicit size spares the copy a search for a terminating zero; size 0 leaves the field
    // empty.
    settings.extra_ca_pem.assign(reinterpret_cast<const char*>(embedded::extra_ca), embedded::extra_ca_size);
    return settings;
}

// With the default settings this gives "transfer slower than 1024 bytes/s over 60 s".
std::string slow_transfer_text(const HttpSettings& settings) {
    return "transfer slower than " + std::to_string(settings.min_transfer_rate) + " bytes/s over " +
           std::to_string(settings.rate_window.count()) + " s";
}

std::string stalled_transfer_text(const HttpSettings& settings) {
    return "no data received for " + std::to_string(settings.stall_timeout.count()) + " s";
}

std::string cut_body_text(std::uint64_t received, std::uint64_t announced) {
    return "the connection closed after " + std::to_string(received) + " of " + std::to_string(announced) +
           " announced bytes";
}

}  // namespace druvanta
