#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace druvanta {

// The settings of every HTTP client an operation builds. The application's are compiled in;
// tests build their own (their CA, shorter timeouts).
struct HttpSettings {
    std::string user_agent = "druvanta-installer/" DRUVANTA_VERSION;
    // PEM certificates trusted besides the embedded Mozilla roots (development and tests only).
    std::string extra_ca_pem;
    std::chrono::seconds connect_timeout{30};
    // A transfer that moves no byte for this long fails (stalled_transfer_text).
    std::chrono::seconds stall_timeout{60};
    // A transfer that moves fewer than min_transfer_rate bytes per second, averaged over each
    // rate_window of its own time (not the time the consumer takes), fails: a server that
    // sends a trickle never holds an install for ever. It fails at the next byte after such a
    // window (slow_transfer_text); one that sends nothing more meets the stall bound instead,
    // at most stall_timeout later, so headers followed by silence read as a stall.
    std::uint64_t min_transfer_rate = 1024;
    std::chrono::seconds rate_window{60};
    // A manifest whose whole body has not arrived this long after the request fails.
    std::chrono::seconds manifest_deadline{60};
    long max_redirects = 10;
    // Told, on the transfer's thread, what the network library reported when a transfer failed
    // (a refused connection, a proxy's answer, a certificate problem), for a person who asks
    // for it. Never part of an answer or an event, whose texts stay as they are. May be empty.
    std::function<void(const std::string& cause)> on_transport_failure;
    // The transport's receive buffer: the largest chunk handed to the store, so also the
    // number of progress events per GiB (chosen by measurement, see bench/run).
    long receive_buffer_size = 256 * 1024;

    // The compiled-in settings of this build.
    static HttpSettings application();
};

// The detail of a transfer that the rate bound ended: "transfer slower than {rate} bytes/s
// over {window} s".
std::string slow_transfer_text(const HttpSettings& settings);

// The detail of a body that the stall bound ended: "no data received for {stall} s".
std::string stalled_transfer_text(const HttpSettings& settings);

// The detail of a body whose connection ended before the announced length: "the connection
// closed after {received} of {announced} announced bytes".
std::string cut_body_text(std::uint64_t received, std::uint64_t announced);

}  // namespace druvanta
