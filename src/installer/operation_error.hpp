#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// Why an install operation failed: the store's own error, or a failure before the store was
// reached. It stays typed up to where the answer is written (the page's answer, the command
// line's), which alone makes its text, so a front end can tell a checksum mismatch from an
// unreachable server. A bad or untrusted manifest is the store's error (BadManifest,
// UntrustedManifest): the store judges manifests, wherever they come from.
class OperationError {
public:
    // Neither HOME nor USERPROFILE names a usable directory: there is no install root.
    struct HomeNotResolved {};
    // An engine install found no active runtime to fit the engine to.
    struct RuntimeNotInstalled {};
    // The active runtime's marker names no version this build can read.
    struct BadInstalledRuntime {
        std::string marker_text;
        std::string reason;
    };
    // The release server could not be reached, answered with an error status, or the HTTP
    // client could not be set up: the client's text, unchanged.
    struct ReleaseServer {
        std::string message;
    };

    using Variant = std::variant<InstallerError, HomeNotResolved, RuntimeNotInstalled, BadInstalledRuntime, ReleaseServer>;

    template <typename T>
        requires std::constructible_from<Variant, T&&>
    OperationError(T&& value) : m_value(std::forward<T>(value)) {}

    const Variant& value() const { return m_value; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_value); }

private:
    Variant m_value;
};

}  // namespace druvanta
