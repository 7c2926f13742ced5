/*
 * Initialises curl, joins the trusted roots into one PEM bundle and builds a client whose requests
 * run as HttpResponse objects. fetch_text drains such a response into a bounded string, while
 * HttpArtifactFetcher hands it on unread for its caller to drain. Both go through get, so they use
 * the same settings, roots and connections.
 */
#include "http_client.hpp"

#include <mutex>

#include "http_response.hpp"

namespace druvanta {

namespace embedded {
extern const unsigned char mozilla_roots[];
extern const std::size_t mozilla_roots_size;
}  // namespace embedded

std::expected<std::shared_ptr<HttpClient>, std::string> build_http_client(HttpSettings settings) {
    static std::once_flag once;
    static CURLcode global = CURLE_OK;
    // The result is kept, so after a failed initialisation later calls fail too, without a retry.
    std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
    std::string bundle(reinterpret_cast<const char*>(embedded::mozilla_roots), embedded::mozilla_roots_size);
    // Keeps the extra CA's first line from running into the last line of the roots.
    bundle += "\n";
    bundle += settings.extra_ca_pem;
    return std::make_shared<HttpClient>(std::move(settings), std::move(bundle));
}

// The share is null when curl cannot create one; requests then run without it.
HttpClient::HttpClient(HttpSettings settings, std::string ca_bundle)
    : m_settings(std::move(settings)), m_ca_bundle(std::move(ca_bundle)), m_connections(ConnectionShare::create()) {}

std::expected<std::unique_ptr<HttpResponse>, std::string> HttpClient::get(
    const std::string& url, std::optional<std::chrono::steady_clock::time_point> deadline) const {
    return HttpResponse::start(m_settings, m_ca_bundle, m_connections, url, deadline);
}

std::expected<std::string, HttpClient::TextFailure> HttpClient::fetch_text(const std::string& url, std::uint64_t max_bytes,
                                                                const std::string& over_limit_text,
                                                                const std::optional<Deadline>& deadline) const {
    // Fixed once before the request, so connecting, redirects and body all draw on the same time.
    const auto due = deadline ? std::optional(std::chrono::steady_clock::now() + deadline->within) : std::nullopt;
    // A failure once the deadline has passed is the deadline's, whatever the client saw.
    const auto failed = [&](std::string client_text) {
        if (due && std::chrono::steady_clock::now() >= *due) {
            return std::unexpected(TextFailure{TextFailure::Reason::PastDeadline, deadline->exceeded_text});
        }
        return std::unexpected(TextFailure{TextFailure::Reason::Transport, std::move(client_text)});
    };
    auto response = get(url, due);
    if (!response) return failed(std::move(response.error()));
    std::string body;
    for (;;) {
        const BodyItem item = (*response)->next();
        if (std::holds_alternative<BodyEnd>(item)) break;
        if (const auto* error = std::get_if<BodyError>(&item)) {
            return failed(error->message);
        }
        const std::string_view bytes = std::get<BodyChunk>(item).bytes;
        // Checked before appending, so body never outgrows the limit: with max_bytes 10 and 8
        // held, 2 more bytes fit and 3 fail.
        if (body.size() + bytes.size() > max_bytes) {
            return std::unexpected(TextFailure{TextFailure::Reason::OverLimit, over_limit_text});
        }
        body.append(bytes);
    }
    return body;
}

Result<std::unique_ptr<FetchedBody>> HttpArtifactFetcher::fetch(const std::string& url) {
    // No deadline is passed, so only the response's connect, stall and minimum-rate bounds limit a
    // long download.
    auto response = m_client->get(url);
    if (!response) return std::unexpected(InstallerError::network(url, std::move(response.error())));
    return std::unique_ptr<FetchedBody>(std::move(*response));
}

}  // namespace druvanta
