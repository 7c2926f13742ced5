/*
 * Builds the installer's errors and words them for people. Each factory stores its arguments in
 * one alternative of the variant m_value, and message() visits that alternative to put the
 * sentence together, with two helpers for the archive and trust forms. The text of a system error
 * is looked up earlier, when the error is built, and kept beside its number. quoted and
 * os_error_text are also of use outside this class, to word details before they go into an error.
 */
#include "druvanta/installer_error.hpp"

#include <cstdio>
#include <cstring>

#include "druvanta/text.hpp"
#include "os_error.hpp"

namespace druvanta {

namespace {

// Joins several lambdas into one callable with an overload for each, so that std::visit picks by
// the type held. An alternative added to the variant without a lambda in message() then fails to
// compile.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// FileNotFound and InvalidPassword don't read detail, so they can be built without one. After
// message() puts its own opening in front, a failed checksum reads "archive error: i/o error:
// Invalid checksum".
std::string archive_detail(const InstallerError::Archive& archive) {
    switch (archive.form) {
    case ArchiveFailure::Io: return "i/o error: " + archive.detail;
    case ArchiveFailure::Invalid: return "invalid Zip archive: " + archive.detail;
    case ArchiveFailure::Unsupported: return "unsupported Zip archive: " + archive.detail;
    case ArchiveFailure::FileNotFound: return "specified file not found in archive";
    case ArchiveFailure::InvalidPassword: return "The password provided is incorrect";
    }
    return archive.detail;
}

// What detail and other hold depends on the failure. OlderSequence takes the offered number and
// the accepted one: "4" and "7" give "sequence 4 is older than 7, accepted before". OtherComponent
// and Expired also need both, Mismatch reads neither, and the rest read detail alone. Swapped
// arguments would compile and turn the sentence around.
std::string trust_detail(const InstallerError::UntrustedManifest& e) {
    switch (e.failure) {
    case TrustFailure::NoSignature: return "no signature (" + e.detail + ")";
    case TrustFailure::BadSignatureFile: return "bad signature file: " + e.detail;
    case TrustFailure::UnknownKey: return "signed by unknown key " + e.detail;
    case TrustFailure::Mismatch: return "signature does not match";
    case TrustFailure::OtherComponent: return "signed for " + e.detail + ", not " + e.other;
    case TrustFailure::Expired: return "expired at " + e.detail + " (this computer's clock: " + e.other + ")";
    case TrustFailure::OlderSequence: return "sequence " + e.detail + " is older than " + e.other + ", accepted before";
    }
    return e.detail;
}

}  // namespace

InstallerError InstallerError::network(std::string url, std::string message) {
    return InstallerError(Network{std::move(url), std::move(message)});
}
InstallerError InstallerError::checksum_mismatch(std::string expected, std::string actual) {
    return InstallerError(ChecksumMismatch{std::move(expected), std::move(actual)});
}
InstallerError InstallerError::no_artifact(std::string target) { return InstallerError(NoArtifact{std::move(target)}); }
InstallerError InstallerError::no_compatible_engine(std::string kind, std::string runtime_version,
                                                    std::string target) {
    return InstallerError(NoCompatibleEngine{std::move(kind), std::move(runtime_version), std::move(target)});
}
InstallerError InstallerError::unsupported_target(std::string detail) {
    return InstallerError(UnsupportedTarget{std::move(detail)});
}
InstallerError InstallerError::nothing_to_roll_back() { return InstallerError(NothingToRollBack{}); }
InstallerError InstallerError::bad_manifest(std::string detail) { return InstallerError(BadManifest{std::move(detail)}); }
InstallerError InstallerError::archive(ArchiveFailure form, std::string detail) {
    return InstallerError(Archive{form, std::move(detail)});
}
// The category says which table the number belongs to: Windows numbers its system errors
// differently from errno, so the two can't share a lookup. A code of another category keeps its
// text but gets no os_code, since its number would be mistaken for an operating system's.
InstallerError InstallerError::io(std::error_code code) {
    if (code.category() == std::system_category()) return io_from_os(code.value());
    if (code.category() == std::generic_category()) return io_from_errno(code.value());
    return InstallerError(Io{code.message(), std::nullopt});
}
InstallerError InstallerError::io_from_errno(int error_number) {
    return InstallerError(Io{std::strerror(error_number), error_number});
}
InstallerError InstallerError::io_from_os(int code) { return InstallerError(Io{os_error::description(code), code}); }
InstallerError InstallerError::io_described(std::string description) {
    return InstallerError(Io{std::move(description), std::nullopt});
}

InstallerError InstallerError::untrusted_manifest(TrustFailure failure, std::string detail, std::string other) {
    return InstallerError(UntrustedManifest{failure, std::move(detail), std::move(other)});
}

std::string os_error_text(int error_number) {
    return os_error::description(error_number) + " (os error " + std::to_string(error_number) + ")";
}

// Shows a value between double quotes with its quotes, backslashes and ASCII control characters
// escaped, so that a reader can see where it starts and ends. Ordinary UTF-8 text is copied as it
// is.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A format character (a bidirectional control turns the rest of the line around) or a
        // default-ignorable one (shown as nothing) is shown as its code, so that the quoted
        // text reads as what it is.
        if (const auto point = c >= 0x80 ? first_code_point(text.substr(i)) : std::nullopt;
            point && (is_format_character(point->value) || is_default_ignorable(point->value))) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(point->value));
            out += buffer;
            // Skips the bytes of the character but one, which the loop's own ++i takes: U+200B is
            // 3 bytes long, so i moves by 2 here and by 1 there.
            i += point->length - 1;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buffer[12];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string InstallerError::message() const {
    return std::visit(
        Overloaded{
            [](const Network& e) { return "network error fetching " + e.url + ": " + e.message; },
            [](const ChecksumMismatch& e) {
                return "checksum mismatch: expected " + e.expected + ", got " + e.actual;
            },
            [](const NoArtifact& e) { return "no artifact for target " + quoted(e.target) + " in the manifest"; },
            [](const NoCompatibleEngine& e) {
                return "no " + e.kind + " engine build compatible with runtime " + e.runtime_version +
                       " (target " + quoted(e.target) + ")";
            },
            [](const UnsupportedTarget& e) { return "this platform is not a supported target: " + e.detail; },
            [](const NothingToRollBack&) {
                // std::visit needs one return type from all the lambdas; a bare literal would make
                // this one a const char*.
                return std::string("nothing to roll back: no previous version retained");
            },
            [](const BadManifest& e) { return "bad manifest: " + e.detail; },
            [](const Archive& e) { return "archive error: " + archive_detail(e); },
            [](const Io& e) {
                // archive_io cuts the length of "io error: " off the front of this message to give
                // the rest another opening, so the two places must change together.
                std::string text = "io error: " + e.description;
                if (e.os_code) text += " (os error " + std::to_string(*e.os_code) + ")";
                return text;
            },
            [](const UntrustedManifest& e) { return "untrusted manifest: " + trust_detail(e); },
        },
        m_value);
}

}  // namespace druvanta
