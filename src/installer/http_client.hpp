#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "druvanta/fetcher.hpp"
#include "http_settings.hpp"

namespace druvanta {

class HttpResponse;
class ConnectionShare;

// A GET-only HTTP(S) client with fixed headers, redirects, certificate verification against the
// embedded roots plus the settings' extra CA, and the proxy variables of the environment.
// Shared by an operation and its artifact fetcher; used from one thread at a time. Its
// requests share one connection cache: a finished response leaves its connection open for the
// client's next request to the same server, and the connections close with the client.
class HttpClient {
public:
    HttpClient(HttpSettings settings, std::string ca_bundle);

    // Sends a GET and blocks until the final response's status is in. Fails with the client's
    // text ("error sending request for url (...)", "HTTP status client error (404 Not Found)
    // for url (...)", ...) when no response arrives or its status is from 400 to 599.
    // With a deadline, a response not complete by then fails.
    std::expected<std::unique_ptr<HttpResponse>, std::string> get(
        const std::string& url, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;

    // A bound on the time a whole body may take, and the failure text when it is exceeded.
    struct Deadline {
        std::chrono::steady_clock::duration within;
        std::string exceeded_text;
    };

    // Why fetch_text had no body, with the text to tell: the client's, over_limit_text or the
    // deadline's exceeded_text.
    struct TextFailure {
        enum class Reason { Transport, OverLimit, PastDeadline };
        Reason reason;
        std::string message;
    };

    // The whole body, its bytes as they came: whoever reads it as text judges its encoding (a
    // manifest that is not UTF-8 is a bad one, not one to repair). A body longer than max_bytes
    // fails with over_limit_text, a response not complete within the deadline with its text.
    std::expected<std::string, TextFailure> fetch_text(const std::string& url, std::uint64_t max_bytes,
                                                       const std::string& over_limit_text,
                                                       const std::optional<Deadline>& deadline = std::nullopt) const;

    const HttpSettings& settings() const { return m_settings; }

private:
    HttpSettings m_settings;
    std::string m_ca_bundle;
    std::shared_ptr<ConnectionShare> m_connections;
};

// Builds a client: the embedded Mozilla roots plus the settings' extra CA. Fails with the
// transport's text when it cannot be initialised.
std::expected<std::shared_ptr<HttpClient>, std::string> build_http_client(HttpSettings settings);

// An ArtifactFetcher over an operation's client: Network {url, client text} on failure.
class HttpArtifactFetcher : public ArtifactFetcher {
public:
    explicit HttpArtifactFetcher(std::shared_ptr<const HttpClient> client) : m_client(std::move(client)) {}
    Result<std::unique_ptr<FetchedBody>> fetch(const std::string& url) override;
private:
    std::shared_ptr<const HttpClient> m_client;
};

}  // namespace druvanta
