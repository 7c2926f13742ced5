#include "http_response.hpp"

#include <cctype>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>

namespace druvanta {

namespace {

// The failure of a body that stopped short; a detail follows it when the cause is known.
constexpr std::string_view kBodyFailed = "error decoding response body";

// Curl ignores the upper-case HTTP_PROXY (a guard for CGI programs); this client honours it
// for http URLs, as it honours every other proxy variable. Lower case wins, as curl does.
// Applied per hop: curl reads every other variable for each connection it makes, and an
// https hop after an http one must not go through the http proxy.
void apply_upper_case_http_proxy(CURL* easy, const std::string& url) {
    if (!url.starts_with("http://") || std::getenv("http_proxy")) return;
    const char* proxy = std::getenv("HTTP_PROXY");
    if (!proxy || !*proxy) return;
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy);
    const char* no_proxy = std::getenv("no_proxy");
    if (!no_proxy) no_proxy = std::getenv("NO_PROXY");
    if (no_proxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy);
}

// The scheme of an absolute URL in lower case ("HTTPS://h" gives "https").
std::string scheme_of(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

std::shared_ptr<ConnectionShare> ConnectionShare::create() {
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    for (const auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
        curl_share_setopt(share, CURLSHOPT_SHARE, data);
    }
    return std::shared_ptr<ConnectionShare>(new ConnectionShare(share));
}

ConnectionShare::~ConnectionShare() { curl_share_cleanup(m_share); }

std::optional<std::string> standard_reason(long code) {
    static const std::map<long, const char*> kReasons = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
        {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
        {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    const auto it = kReasons.find(code);
    if (it == kReasons.end()) return std::nullopt;
    return it->second;
}

std::size_t HttpResponse::on_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto* response = static_cast<HttpResponse*>(self);
    const std::size_t length = size * count;
    // The first bytes of a hop's body wait with curl until they are asked for, so that they go
    // where the caller wants them (the store's blocks) and are never copied twice.
    if (!response->m_started) {
        response->m_body_began = true;
        response->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Curl hands over at most 16 KiB at a time: pieces are gathered into one chunk of up to the
    // receive buffer's size, and the transfer pauses only when the next piece would not fit.
    const std::size_t gathered = response->m_sink ? response->m_sunk : response->m_chunk.size();
    const bool fits = gathered + length <= response->m_chunk_limit &&
                      (!response->m_sink || length <= response->m_sink->room());
    if (response->m_holding_chunk && !fits) {
        response->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them over again
    }
    response->m_last_activity = std::chrono::steady_clock::now();
    response->m_window_bytes += length;
    response->m_received += length;
    if (response->m_sink) {
        if (!response->m_sink->put(std::string_view(data, length))) return CURL_WRITEFUNC_ERROR;
        response->m_sunk += length;
    } else {
        response->m_chunk.append(data, length);
    }
    response->m_holding_chunk = true;
    return length;
}

std::size_t HttpResponse::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    std::string_view line(data, size * count);
    static_cast<HttpResponse*>(self)->m_last_activity = std::chrono::steady_clock::now();
    static_cast<HttpResponse*>(self)->m_window_bytes += size * count;
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 404 Not Found\r\n": the reason is what follows the code.
        const auto code_start = line.find(' ');
        const auto reason_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
        std::string_view reason = reason_start == std::string_view::npos ? std::string_view{} : line.substr(reason_start + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
        static_cast<HttpResponse*>(self)->m_reason = std::string(reason);
    }
    return size * count;
}

bool HttpResponse::open_hop(const HttpSettings& settings, const std::string& ca_bundle, const std::string& url) {
    if (m_easy) {
        curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
    }
    m_chunk.clear();
    m_holding_chunk = m_chunk_delivered = m_paused = m_done = m_body_began = false;
    m_received = 0;
    m_result = CURLE_OK;
    m_reason.clear();
    m_easy = curl_easy_init();
    if (!m_easy) return false;
    CURL* easy = m_easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    m_error_text[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error_text.data());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so that each hop gets its own proxy.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the embedded roots (and a test's own CA) are trusted, never the system's store.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_blob ca{const_cast<char*>(ca_bundle.data()), ca_bundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, settings.receive_buffer_size);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponse::on_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpResponse::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (m_share) curl_easy_setopt(easy, CURLOPT_SHARE, m_share->handle());
    apply_upper_case_http_proxy(easy, url);
    curl_multi_add_handle(m_multi, easy);
    return true;
}

std::optional<std::string> HttpResponse::redirect_target() const {
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    char* location = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
    if (!location) return std::nullopt;
    return std::string(location);
}

std::expected<std::unique_ptr<HttpResponse>, std::string> HttpResponse::start(const HttpSettings& settings,
                                                                               const std::string& ca_bundle,
                                                                               std::shared_ptr<ConnectionShare> share,
                                                                               const std::string& url,
                                                                               std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_ptr<HttpResponse> response(new HttpResponse());
    response->m_url = url;
    response->m_share = std::move(share);
    response->m_multi = curl_multi_init();
    response->m_headers = curl_slist_append(nullptr, "Accept: */*");
    response->m_stall_timeout = settings.stall_timeout;
    response->m_deadline = deadline;
    response->m_rate_window = settings.rate_window;
    response->m_min_window_bytes = settings.min_transfer_rate * static_cast<std::uint64_t>(settings.rate_window.count());
    response->m_slow_text = slow_transfer_text(settings);
    response->m_stalled_text = stalled_transfer_text(settings);
    response->m_chunk_limit = static_cast<std::size_t>(settings.receive_buffer_size);
    response->m_on_transport_failure = settings.on_transport_failure;

    std::string hop = url;
    bool on_https = scheme_of(url) == "https";
    for (long redirects = 0;; ++redirects) {
        if (!response->m_multi || !response->m_headers || !response->open_hop(settings, ca_bundle, hop)) {
            return std::unexpected("error sending request for url (" + hop + ")");
        }
        response->pump();
        const auto target = response->redirect_target();
        if (!target) break;
        // Only http and https are followed, at most max_redirects in a row, and once a hop was
        // https only https: plain http would let anyone on the way answer for the server.
        const std::string scheme = scheme_of(*target);
        const bool allowed = scheme == "https" || (scheme == "http" && !on_https);
        if (redirects == settings.max_redirects || !allowed) {
            return std::unexpected("error following redirect for url (" + response->effective_url() + ")");
        }
        on_https = scheme == "https";
        hop = *target;
    }

    long status = 0;
    curl_easy_getinfo(response->m_easy, CURLINFO_RESPONSE_CODE, &status);
    // No final response: nothing arrived, or the transport failed during a redirect response.
    const bool failed_before_body = response->m_done && response->m_result != CURLE_OK && !response->m_body_began;
    if (status == 0 || (failed_before_body && status >= 300 && status < 400)) {
        response->report_transport_failure();
        return std::unexpected(response->failure_text());
    }
    if (status >= 400 && status <= 599) {
        const std::string reason = standard_reason(status).value_or(response->m_reason);
        return std::unexpected(std::string(status < 500 ? "HTTP status client error" : "HTTP status server error") + " (" +
                               std::to_string(status) + " " + reason + ") for url (" + response->effective_url() + ")");
    }
    response->m_started = true;
    return response;
}

std::string HttpResponse::effective_url() const {
    char* effective = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    return effective ? effective : m_url;
}

std::string HttpResponse::failure_text() const {
    const std::string at = effective_url();
    switch (m_result) {
    case CURLE_URL_MALFORMAT: return "builder error";
    case CURLE_UNSUPPORTED_PROTOCOL: return "builder error for url (" + m_url + ")";
    case CURLE_TOO_MANY_REDIRECTS: return "error following redirect for url (" + at + ")";
    default: return "error sending request for url (" + at + ")";
    }
}

void HttpResponse::report_transport_failure() const {
    if (!m_on_transport_failure || m_result == CURLE_OK) return;
    std::string cause = m_error_text[0] != '\0' ? std::string(m_error_text.data()) : curl_easy_strerror(m_result);
    // The system's own reason, which the library's text leaves out for a refused connection.
    long os_error = 0;
    if (curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
        cause += " (" + std::system_category().message(static_cast<int>(os_error)) + ")";
    }
    m_on_transport_failure(cause);
}

HttpResponse::~HttpResponse() {
    if (m_multi && m_easy) curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy) curl_easy_cleanup(m_easy);
    if (m_multi) curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headers);
}

void HttpResponse::time_out() {
    m_done = true;
    m_result = CURLE_OPERATION_TIMEDOUT;
    m_holding_chunk = false;
    m_chunk.clear();
    m_sunk = 0;
}

void HttpResponse::pump() {
    // Only the transfer's own time counts, not the time the consumer spent on a chunk.
    auto last = std::chrono::steady_clock::now();
    m_last_activity = last;
    while (!m_done) {
        if (m_paused) {
            m_paused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);  // hands over the held-back bytes at once
        }
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                m_done = true;
                m_result = message->data.result;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        m_window_elapsed += now - last;
        last = now;
        if (!m_done && m_deadline && now >= *m_deadline) {
            time_out();
            break;
        }
        if (!m_done && m_too_slow && m_window_bytes > 0) {
            m_bound_ended = m_slow_text;
            time_out();
            break;
        }
        if (!m_done && !m_too_slow && m_window_elapsed >= m_rate_window) {
            // A window too slow ends the transfer at its next byte; a transfer that has gone
            // silent instead meets the stall bound below, whose text says what happened.
            m_too_slow = m_window_bytes < m_min_window_bytes;
            m_window_elapsed = {};
            m_window_bytes = 0;
        }
        if (m_holding_chunk || m_done || (m_body_began && !m_started)) break;
        if (now - m_last_activity > m_stall_timeout) {
            m_bound_ended = m_stalled_text;
            time_out();
            break;
        }
        curl_multi_poll(m_multi, nullptr, 0, 200, nullptr);
    }
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

BodyItem HttpResponse::next() {
    if (m_chunk_delivered) {
        m_chunk_delivered = false;
        m_holding_chunk = false;
        m_chunk.clear();
    }
    pump();
    if (m_holding_chunk) {
        m_chunk_delivered = true;
        return BodyChunk{m_chunk};
    }
    if (auto failure = body_failure()) return std::move(*failure);
    return BodyEnd{};
}

BodyProgress HttpResponse::receive(BodySink& sink) {
    if (m_chunk_delivered) {
        m_chunk_delivered = false;
        m_holding_chunk = false;
        m_chunk.clear();
    }
    if (!m_done && !sink.make_room(m_chunk_limit)) return BodyError{std::string(kSinkRefused)};
    m_sink = &sink;
    m_sunk = 0;
    pump();
    m_sink = nullptr;
    if (m_holding_chunk) {
        m_holding_chunk = false;
        return BodyReceived{m_sunk};
    }
    if (auto failure = body_failure()) return std::move(*failure);
    return BodyEnd{};
}

std::optional<BodyError> HttpResponse::body_failure() const {
    if (m_bound_ended) return BodyError{std::string(kBodyFailed) + ": " + *m_bound_ended};
    if (m_result != CURLE_OK) {
        report_transport_failure();
        // A connection that closed before the announced length says how far it got; a reset or
        // a failed read, which curl reports otherwise, keeps the bare text.
        const auto announced = content_length();
        if (m_result == CURLE_PARTIAL_FILE && announced && m_received < *announced) {
            return BodyError{std::string(kBodyFailed) + ": " + cut_body_text(m_received, *announced)};
        }
        return BodyError{std::string(kBodyFailed)};
    }
    return std::nullopt;
}

}  // namespace druvanta
