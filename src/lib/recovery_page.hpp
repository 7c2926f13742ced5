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

// A new secret for the buttons of one page: 128 bits from the system's random source, as 32
// hexadecimal digits.
std::string new_page_token();

// Where the buttons of the page with that token navigate: "druvanta-app://action/{token}/",
// then the action's name. Only that page knows it, so no other document, no server and no
// redirect can name a button.
std::string action_base(std::string_view token);

// The whole page; the address and detail are escaped, nothing of them becomes markup. Its
// buttons navigate under action_base(token).
std::string page_html(const Report& report, Theme theme, std::string_view token);

// Text as HTML text or attribute value: & < > " ' escaped.
std::string escape_html(std::string_view text);

enum class Action { Retry, Close, Minimize, Drag };

// The button an address stands for when it is under action_base(token), token not empty
// ("druvanta-app://action/{token}/retry"); none otherwise.
std::optional<Action> action_of(std::string_view address, std::string_view token);

// Whether the address is of the page's own scheme (any address under it, the page's or not).
bool is_own_scheme(std::string_view address);

// Whether the address is a web page's: http or https, in any letter case.
bool is_web_address(std::string_view address);

// The scheme of an address, in lower case; empty when it has none that is well formed.
std::string scheme_of(std::string_view address);

}  // namespace druvanta::recovery
