/*
 * Converts a page call's address into a Request, and an Answer into the response body.
 * parse_request splits the address while it is still encoded and decodes each part afterwards, so
 * an escaped "?" or "&" inside a name or argument does not split it.
 */
#include "bridge_transport.hpp"

#include "druvanta/text.hpp"

namespace druvanta::bridge_transport {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::expected<std::string, std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text, so "%4" at the end is malformed rather than read
        // past the end. For "%2F" high is 2 and low is 15, which gives 47, the slash. A "+" stays
        // a plus.
        const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::unexpected("malformed percent escape");
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

std::expected<Request, std::string> parse_request(std::string_view uri) {
    if (uri.size() > kMaxRequestLength) return std::unexpected("page call too large");
    const std::string prefix = std::string(kScheme) + "://call/";
    if (!uri.starts_with(prefix)) return std::unexpected("not a page call");
    std::string_view rest = uri.substr(prefix.size());
    // The fragment goes first, so a "?" after the "#" starts no query. Without a "#", find gives
    // npos and substr keeps everything.
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    auto name = percent_decode(rest.substr(0, question));
    if (!name) return std::unexpected(name.error());
    Request request{std::move(*name), "{}"};
    if (question == std::string_view::npos) return request;
    std::string_view query = rest.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Other parameters are skipped, and when args comes twice the last one wins.
        if (pair.starts_with("args=")) {
            auto args = percent_decode(pair.substr(5));
            if (!args) return std::unexpected(args.error());
            request.args_json = std::move(*args);
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return request;
}

std::string response_body(const Answer& answer) {
    // A name the page sent with bytes that are not UTF-8 comes back in the failure text:
    // replace them so the page always gets JSON it can read.
    return utf8_lossy(std::string(answer.success ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)") +
                      answer.json() + "}");
}

}  // namespace druvanta::bridge_transport
