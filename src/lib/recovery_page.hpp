#pragma once

#include <optional>
#include <string>
#include <string_view>

// The app's own page, shown in the window instead of the dashboard when the dashboard cannot be
// shown. It is compiled in and lives under a scheme of its own, so it is never of the
// dashboard's origin; its buttons are navigations to addresses the window intercepts.
namespace druvanta::recovery {

inline constexpr std::string_view kScheme = "druvanta-app";
inline constexpr std::string_view kPageAddress = "druvanta-app://recovery/";

enum class Trouble {
    Unreachable,      // refused, or failed for a reason with no better name
    NameNotFound,
    TimedOut,
    Offline,
    ConnectionReset,
    ProxyRefused,
    Untrusted,        // the certificate is not trusted: there is no way past it
    HttpError,        // the dashboard answered an error status for the page itself
    KeepsCrashing,    // the page's process died too often: no more automatic reloads
};

struct Report {
    Trouble trouble = Trouble::Unreachable;
    std::string address;  // the address that failed, as the engine reported it
    std::string detail;   // the engine's reason, a certificate or HTTP reason
};

enum class Theme { Light, Dark };

// The whole page; the address and detail are escaped, nothing of them becomes markup.
std::string page_html(const Report& report, Theme theme);

// Text as HTML text or attribute value: & < > " ' escaped.
std::string escape_html(std::string_view text);

enum class Action { Retry, Close, Minimize, Drag };

// The button an address of the page stands for ("druvanta-app://action/retry"); none otherwise.
std::optional<Action> action_of(std::string_view address);

// Whether the address is of the page's own scheme (any address under it, the page's or not).
bool is_own_scheme(std::string_view address);

}  // namespace druvanta::recovery
