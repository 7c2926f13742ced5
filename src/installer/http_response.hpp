#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "druvanta/fetcher.hpp"
#include "http_settings.hpp"

namespace druvanta {

// The connection cache (with TLS sessions and DNS answers) of one client: every request of the
// client goes through it, so an operation's requests to one server reuse one connection and
// one TLS handshake. Used from one thread at a time, like the client; outlives the responses
// that use it (each holds it).
class ConnectionShare {
public:
    // None when the transport cannot make one; requests then open connections of their own.
    static std::shared_ptr<ConnectionShare> create();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;
    CURLSH* handle() const { return m_share; }

private:
    explicit ConnectionShare(CURLSH* share) : m_share(share) {}
    CURLSH* m_share;
};

// One GET in flight, received pull-style: libcurl's multi interface runs the transfer on the
// calling thread; the write callback gathers what arrives into one chunk of at most the receive
// buffer's size (here for next(), in the store's blocks for receive()) and pauses the transfer
// until that chunk is taken, so no more than one chunk is ever held here.
class HttpResponse : public FetchedBody {
public:
    // Starts the request and runs it until the final response's first body bytes (or its end).
    // Fails with the client's text when no response arrives or the status is from 400 to 599.
    // The settings and the PEM bundle of trusted roots are those of the client that asks. A
    // transfer still running at the deadline, or slower than the settings' rate bound, fails.
    // The connection is taken from and left in share when there is one.
    static std::expected<std::unique_ptr<HttpResponse>, std::string> start(
        const HttpSettings& settings, const std::string& ca_bundle, std::shared_ptr<ConnectionShare> share,
        const std::string& url,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    ~HttpResponse() override;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    std::optional<std::uint64_t> content_length() const override;
    BodyItem next() override;
    // The next chunk written by the transport's callback straight into sink: the one copy of
    // the bytes. Room for a whole chunk is made before the transfer runs, so that the time the
    // store takes to free a block counts for neither bound.
    BodyProgress receive(BodySink& sink) override;

private:
    HttpResponse() = default;
    static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    // Starts the request of one hop on a fresh handle: no redirect is followed by curl itself.
    bool open_hop(const HttpSettings& settings, const std::string& ca_bundle, const std::string& url);
    // The absolute URL a redirect response of the current hop points to.
    std::optional<std::string> redirect_target() const;
    // Runs the transfer until a chunk is held or the transfer ended.
    void pump();
    // Ends the transfer as timed out, dropping a chunk not yet handed over.
    void time_out();
    std::string failure_text() const;
    // Hands the library's account of the failed transfer to the settings' hook, if any.
    void report_transport_failure() const;
    // How the body ended, when it failed.
    std::optional<BodyError> body_failure() const;
    // The URL of the last hop after redirects.
    std::string effective_url() const;

    std::shared_ptr<ConnectionShare> m_share;  // destroyed after the handles below
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_url;
    std::string m_chunk;
    std::size_t m_chunk_limit = 0;
    BodySink* m_sink = nullptr;  // during receive(): where the callback puts the bytes
    std::size_t m_sunk = 0;      // the bytes put into m_sink by this receive()
    bool m_holding_chunk = false;
    bool m_chunk_delivered = false;
    bool m_paused = false;
    bool m_done = false;
    bool m_started = false;     // start() answered: body bytes are taken from then on
    bool m_body_began = false;  // the current hop's body has bytes waiting with curl
    CURLcode m_result = CURLE_OK;
    std::array<char, CURL_ERROR_SIZE> m_error_text{};  // the library's own account of a failure
    std::function<void(const std::string&)> m_on_transport_failure;
    std::string m_reason;  // the reason phrase of the last status line
    std::chrono::steady_clock::duration m_stall_timeout{};
    std::chrono::steady_clock::time_point m_last_activity{};
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    // The rate bound: bytes received during the current window of the transfer's own time.
    std::uint64_t m_min_window_bytes = 0;
    std::chrono::steady_clock::duration m_rate_window{};
    std::chrono::steady_clock::duration m_window_elapsed{};
    std::uint64_t m_window_bytes = 0;
    // A rate window ended below the bound: the next byte ends the transfer as too slow,
    // unless the stall bound ends it first.
    bool m_too_slow = false;
    std::string m_slow_text;
    std::string m_stalled_text;
    // The detail of the bound (rate or stall) that ended the transfer, if one did.
    std::optional<std::string> m_bound_ended;
    // The body bytes of the current hop taken from the transport so far.
    std::uint64_t m_received = 0;
};

// The standard reason phrase of an HTTP status code, or none for a non-standard code.
std::optional<std::string> standard_reason(long code);

}  // namespace druvanta
