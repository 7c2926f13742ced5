/*
 * Builds the app's own page from a compiled-in template and recognises the addresses its buttons
 * navigate to. One token ties the two together: page_html writes action_base(token) into the page,
 * and action_of later accepts only addresses under that same base, so the caller has to keep the
 * token while the page is shown. Separately, scheme_of sorts addresses into the app's own, web
 * pages and the rest.
 */
#include "recovery_page.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>

#include "recovery_messages.hpp"

namespace druvanta::embedded {
extern const unsigned char recovery_page_html[];
extern const std::size_t recovery_page_html_size;
}  // namespace druvanta::embedded

namespace druvanta::recovery {

namespace {

namespace text = messages::recovery;

std::string_view heading(Trouble trouble) {
    switch (trouble) {
    case Trouble::Unreachable: return text::kUnreachable;
    case Trouble::NameNotFound: return text::kNameNotFound;
    case Trouble::TimedOut: return text::kTimedOut;
    case Trouble::Offline: return text::kOffline;
    case Trouble::ConnectionReset: return text::kConnectionReset;
    case Trouble::ProxyRefused: return text::kProxyRefused;
    case Trouble::Untrusted: return text::kUntrusted;
    case Trouble::HttpError: return text::kHttpError;
    case Trouble::KeepsCrashing: return text::kKeepsCrashing;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks switches can point out a new trouble without a heading.
    return text::kUnreachable;
}

std::string_view explanation(Trouble trouble) {
    switch (trouble) {
    case Trouble::Untrusted: return text::kUntrustedExplained;
    case Trouble::HttpError: return text::kServerTrouble;
    case Trouble::KeepsCrashing: return text::kCrashesExplained;
    // The six connection troubles share this text; a new enumerator lands here silently unless it
    // gets a case of its own.
    default: return text::kCheckConnection;
    }
}

constexpr std::string_view kActionPrefix = "druvanta-app://action/";

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool is_scheme_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string new_page_token() {
    std::random_device source;
    std::string token;
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t bits = source();
        // Takes four bits at a time from the top, so leading zeros are kept and each word gives
        // exactly eight digits: 0x2a becomes "0000002a".
        for (int shift = 28; shift >= 0; shift -= 4) token += "0123456789abcdef"[(bits >> shift) & 0xf];
    }
    return token;
}

std::string action_base(std::string_view token) {
    std::string base(kActionPrefix);
    base += token;
    base += '/';
    return base;
}

std::string escape_html(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string page_html(const Report& report, Theme theme, std::string_view token) {
    const std::string_view source(reinterpret_cast<const char*>(embedded::recovery_page_html),
                                  embedded::recovery_page_html_size);
    const std::string actions = action_base(token);
    // The values are views, so the text behind them, actions included, must outlive this table.
    const std::array<std::pair<std::string_view, std::string_view>, 12> fields{{
        {"theme", theme == Theme::Dark ? "dark" : "light"},
        {"actions", actions},
        {"title", text::kWindowTitle},
        {"minimize", text::kMinimize},
        {"close", text::kClose},
        {"heading", heading(report.trouble)},
        {"explanation", explanation(report.trouble)},
        {"address_label", text::kAddressLabel},
        {"address", report.address},
        {"detail_label", text::kDetailLabel},
        {"detail", report.detail},
        {"retry", text::kRetry},
    }};
    // One pass over the template: a value is never searched for placeholders itself.
    std::string page;
    page.reserve(source.size() + report.address.size() + report.detail.size() + 512);
    std::size_t at = 0;
    while (at < source.size()) {
        const auto open = source.find("{{", at);
        const auto close = open == std::string_view::npos ? open : source.find("}}", open);
        // An opening without its closing braces ends the loop; the remainder is then copied as it
        // stands.
        if (close == std::string_view::npos) break;
        page.append(source.substr(at, open - at));
        // With "{{close}}" opening at 10, the closing braces are at 17, the name is the 5
        // characters from 12, and the scan resumes at 19.
        const auto name = source.substr(open + 2, close - open - 2);
        for (const auto& [key, value] : fields) {
            // Every value is escaped here, so a field cannot carry markup. A name the table lacks
            // adds nothing, and its placeholder just disappears from the page.
            if (key == name) page += escape_html(value);
        }
        at = close + 2;
    }
    if (at < source.size()) page.append(source.substr(at));
    return page;
}

std::optional<Action> action_of(std::string_view address, std::string_view token) {
    if (token.empty()) return std::nullopt;
    const std::string base = action_base(token);
    if (!address.starts_with(base)) return std::nullopt;
    const auto name = address.substr(base.size());
    // The rest of the address must equal the name exactly: "retry/" or "retry?x" is no button.
    if (name == "retry") return Action::Retry;
    if (name == "close") return Action::Close;
    if (name == "minimize") return Action::Minimize;
    if (name == "drag") return Action::Drag;
    return std::nullopt;
}

bool is_own_scheme(std::string_view address) { return scheme_of(address) == kScheme; }

bool is_web_address(std::string_view address) {
    const std::string scheme = scheme_of(address);
    return scheme == "http" || scheme == "https";
}

std::string scheme_of(std::string_view address) {
    // Long enough for any scheme in use; a longer run is no scheme worth naming.
    constexpr std::size_t kLongest = 32;
    const auto colon = address.find(':');
    // Without a colon, or with one at the very start, there is no scheme; with the colon at 32 the
    // scheme has the full 32 characters and still counts.
    if (colon == std::string_view::npos || colon == 0 || colon > kLongest) return {};
    std::string scheme;
    for (const char c : address.substr(0, colon)) {
        if (!is_scheme_character(c)) return {};
        scheme += lower(c);
    }
    // The colon was at 1 or later, so there is a first character to read. It must be a letter:
    // "1a:" gives an empty result, "A1:" gives "a1".
    const char first = scheme.front();
    if (first < 'a' || first > 'z') return {};
    return scheme;
}

}  // namespace druvanta::recovery
