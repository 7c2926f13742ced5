#include "recovery_page.hpp"

#include <array>
#include <cstddef>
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
    return text::kUnreachable;
}

std::string_view explanation(Trouble trouble) {
    switch (trouble) {
    case Trouble::Untrusted: return text::kUntrustedExplained;
    case Trouble::HttpError: return text::kServerTrouble;
    case Trouble::KeepsCrashing: return text::kCrashesExplained;
    default: return text::kCheckConnection;
    }
}

constexpr std::string_view kActionPrefix = "druvanta-app://action/";

}  // namespace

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

std::string page_html(const Report& report, Theme theme) {
    const std::string_view source(reinterpret_cast<const char*>(embedded::recovery_page_html),
                                  embedded::recovery_page_html_size);
    const std::array<std::pair<std::string_view, std::string_view>, 11> fields{{
        {"theme", theme == Theme::Dark ? "dark" : "light"},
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
        if (close == std::string_view::npos) break;
        page.append(source.substr(at, open - at));
        const auto name = source.substr(open + 2, close - open - 2);
        for (const auto& [key, value] : fields) {
            if (key == name) page += escape_html(value);
        }
        at = close + 2;
    }
    if (at < source.size()) page.append(source.substr(at));
    return page;
}

std::optional<Action> action_of(std::string_view address) {
    if (!address.starts_with(kActionPrefix)) return std::nullopt;
    const auto name = address.substr(kActionPrefix.size());
    if (name == "retry") return Action::Retry;
    if (name == "close") return Action::Close;
    if (name == "minimize") return Action::Minimize;
    if (name == "drag") return Action::Drag;
    return std::nullopt;
}

bool is_own_scheme(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon != kScheme.size()) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = address[i];
        const char lower = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        if (lower != kScheme[i]) return false;
    }
    return true;
}

}  // namespace druvanta::recovery
