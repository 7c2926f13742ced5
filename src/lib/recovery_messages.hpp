#pragma once

#include <string>
#include <string_view>

// Every text of the app's own page, shown when the dashboard cannot be: what happened, in plain
// words, and the controls. The tests compare them exactly.
namespace druvanta::messages::recovery {

inline constexpr std::string_view kWindowTitle = "Druvanta";
inline constexpr std::string_view kRetry = "Retry";
inline constexpr std::string_view kMinimize = "Minimize";
inline constexpr std::string_view kClose = "Close";
inline constexpr std::string_view kAddressLabel = "Address";
inline constexpr std::string_view kDetailLabel = "Details";

// Headings, one per kind of trouble.
inline constexpr std::string_view kUnreachable = "The dashboard could not be reached";
inline constexpr std::string_view kNameNotFound = "The dashboard's server could not be found";
inline constexpr std::string_view kTimedOut = "The dashboard's server did not answer in time";
inline constexpr std::string_view kOffline = "This computer is not connected to a network";
inline constexpr std::string_view kConnectionReset = "The connection to the dashboard was interrupted";
inline constexpr std::string_view kProxyRefused = "The proxy refused the connection to the dashboard";
inline constexpr std::string_view kUntrusted = "The dashboard's certificate is not trusted";
inline constexpr std::string_view kHttpError = "The dashboard answered with an error";
inline constexpr std::string_view kKeepsCrashing = "The dashboard keeps stopping";

// The sentence under the heading.
inline constexpr std::string_view kCheckConnection =
    "Check the network connection. Druvanta tries again by itself and shows the dashboard as soon as it answers.";
inline constexpr std::string_view kUntrustedExplained =
    "The connection is not safe, so Druvanta does not show the page. Druvanta tries again by itself.";
inline constexpr std::string_view kServerTrouble =
    "The server has a problem. Druvanta tries again by itself and shows the dashboard as soon as it works.";
inline constexpr std::string_view kCrashesExplained =
    "The page stopped unexpectedly several times within a minute, so Druvanta does not load it again by itself. "
    "Retry when you are ready, or close the window.";

// Details of a refused certificate, joined with "; ".
inline constexpr std::string_view kCertificateUnknownAuthority = "issued by an unknown authority";
inline constexpr std::string_view kCertificateWrongHost = "issued for another address";
inline constexpr std::string_view kCertificateNotYetValid = "not valid yet";
inline constexpr std::string_view kCertificateExpired = "expired";
inline constexpr std::string_view kCertificateRevoked = "revoked";
inline constexpr std::string_view kCertificateInsecure = "signed with an insecure algorithm";
inline constexpr std::string_view kCertificateOther = "not valid";

inline std::string certificate_refused(std::string_view problems) {
    return "The certificate is " + std::string(problems) + ".";
}

// status: the HTTP status code; reason: its standard phrase (may be empty).
inline std::string http_status(unsigned status, std::string_view reason) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary at -O3.
    std::string text = "HTTP ";
    text += std::to_string(status);
    if (!reason.empty()) {
        text += ' ';
        text += reason;
    }
    return text;
}

// A server's redirect of the page to an address that is not a web page (its own scheme, about:,
// data:), which the window does not follow; scheme: that address's, empty when it has none.
inline std::string redirected_off_the_web(std::string_view scheme) {
    std::string text = "The server redirected the page to an address the window does not open";
    if (!scheme.empty()) {
        text += " (";
        text += scheme;
        text += ":)";
    }
    text += '.';
    return text;
}

// A server that took the connection and never answered.
inline std::string no_answer_within(int seconds) {
    std::string text = "No answer within ";
    text += std::to_string(seconds);
    text += " seconds.";
    return text;
}

// A connection the network stack gave up on before the server said anything (a TLS handshake
// that never came), which it reports as cancelled.
inline constexpr std::string_view kGivenUpWithoutAnswer = "The connection was given up before the server answered.";

// Why the page's process ended.
inline constexpr std::string_view kPageProcessCrashed = "The page's process crashed.";
inline constexpr std::string_view kPageProcessOutOfMemory = "The page's process used too much memory and was ended.";
inline constexpr std::string_view kPageProcessEnded = "The page's process was ended.";

}  // namespace druvanta::messages::recovery
