#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace druvanta {

// The forms in which the ZIP reader describes a failure.
enum class ArchiveFailure {
    Io,                // "i/o error: {detail}"
    Invalid,           // "invalid Zip archive: {detail}"
    Unsupported,       // "unsupported Zip archive: {detail}"
    FileNotFound,      // "specified file not found in archive"
    InvalidPassword,   // "The password provided is incorrect"
};

// Why a manifest's signature did not vouch for it.
enum class TrustFailure {
    NoSignature,       // "no signature ({detail})": the signature could not be fetched
    BadSignatureFile,  // "bad signature file: {detail}"
    UnknownKey,        // "signed by unknown key {detail}": the key id as 16 hex digits
    Mismatch,          // "signature does not match"
    OtherComponent,    // "signed for {detail}, not {other}"
    Expired,           // "expired at {detail} (this computer's clock: {other})"
    OlderSequence,     // "sequence {detail} is older than {other}, accepted before"
};

// The one error type of the installation store. Each variant carries what its message
// needs; message() is the only way its text is made.
class InstallerError {
public:
    struct Network { std::string url; std::string message; };
    struct ChecksumMismatch { std::string expected; std::string actual; };
    struct NoArtifact { std::string target; };
    struct NoCompatibleEngine { std::string kind; std::string runtime_version; std::string target; };
    struct UnsupportedTarget { std::string detail; };
    struct NothingToRollBack {};
    struct BadManifest { std::string detail; };
    struct Archive { ArchiveFailure form; std::string detail; };
    struct Io { std::string description; std::optional<int> os_code; };
    struct UntrustedManifest { TrustFailure failure; std::string detail; std::string other; };

    using Variant = std::variant<Network, ChecksumMismatch, NoArtifact, NoCompatibleEngine,
                                 UnsupportedTarget, NothingToRollBack, BadManifest, Archive, Io,
                                 UntrustedManifest>;

    InstallerError(Variant value) : m_value(std::move(value)) {}

    static InstallerError network(std::string url, std::string message);
    static InstallerError checksum_mismatch(std::string expected, std::string actual);
    static InstallerError no_artifact(std::string target);
    static InstallerError no_compatible_engine(std::string kind, std::string runtime_version,
                                               std::string target);
    static InstallerError unsupported_target(std::string detail);
    static InstallerError nothing_to_roll_back();
    static InstallerError bad_manifest(std::string detail);
    static InstallerError archive(ArchiveFailure form, std::string detail = {});
    // An operating-system error: its text, then " (os error N)".
    static InstallerError io(std::error_code code);
    // An errno value of the C library, with strerror's text.
    static InstallerError io_from_errno(int error_number);
    // An error code of the operating system (errno on POSIX, a Windows error code such as
    // GetLastError's on Windows) with the system's own text for it.
    static InstallerError io_from_os(int code);
    // An I/O error the system raises itself, without an operating-system code.
    static InstallerError io_described(std::string description);
    // A manifest its signature does not vouch for; detail and other as TrustFailure names them.
    static InstallerError untrusted_manifest(TrustFailure failure, std::string detail = {},
                                             std::string other = {});

    const Variant& value() const { return m_value; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_value); }

    std::string message() const;

private:
    Variant m_value;
};

template <typename T> using Result = std::expected<T, InstallerError>;

// The "i/o error" text of an operating-system error code (as io_from_os takes it): the system's
// text for it, then " (os error N)".
std::string os_error_text(int code);

// A text in the quoted form: double quotes around it, backslash before " and \,
// control characters, format characters and default-ignorable ones escaped as \u{hex}.
std::string quoted(std::string_view text);

}  // namespace druvanta

// Returns early from the enclosing function with the error of a failed expression of
// type Result<T>; otherwise yields nothing (use DRUVANTA_TRY_ASSIGN to keep the value).
#define DRUVANTA_TRY(expr)                                                  \
    do {                                                                   \
        auto druvanta_try_result_ = (expr);                                \
        if (!druvanta_try_result_) {                                       \
            return std::unexpected(std::move(druvanta_try_result_.error())); \
        }                                                                  \
    } while (false)

#define DRUVANTA_TRY_CONCAT_INNER(a, b) a##b
#define DRUVANTA_TRY_CONCAT(a, b) DRUVANTA_TRY_CONCAT_INNER(a, b)

// Declares `declaration` from the value of a Result<T> expression, or returns early from the
// enclosing function with its error: DRUVANTA_TRY_ASSIGN(const auto* artifact, select(...));
// Works for any enclosing std::expected<U, E> whose E is constructible from the error.
#define DRUVANTA_TRY_ASSIGN(declaration, expr) \
    DRUVANTA_TRY_ASSIGN_IMPL(declaration, expr, DRUVANTA_TRY_CONCAT(druvanta_try_value_, __LINE__))
#define DRUVANTA_TRY_ASSIGN_IMPL(declaration, expr, name)                \
    auto name = (expr);                                                  \
    if (!name) return std::unexpected(std::move(name.error()));         \
    declaration = std::move(*name)
