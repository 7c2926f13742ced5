/*
 * Decides whether a manifest is vouched for by one of the given release keys, and reads what its
 * signer stated about it. check_manifest_signature parses the signature file, picks the key by id,
 * verifies both signatures, and only then reads the trusted comment for component, sequence number
 * and expiry and holds these against the caller's expectations. The order matters: nothing in the
 * comment may be acted on before the global signature has been verified. The other functions parse
 * keys and times, or render them as text.
 */
#include "druvanta/release_signature.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "druvanta/text.hpp"
#include "ed25519.hpp"
#include "minisign_file.hpp"
#include "sha256.hpp"

namespace druvanta {

namespace chrono = std::chrono;

namespace {

constexpr std::string_view kStatementWord = "druvanta-manifest";

InstallerError bad_file(std::string reason) {
    return InstallerError::untrusted_manifest(TrustFailure::BadSignatureFile, std::move(reason));
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    // 20 digits are the length of the largest 64-bit value, 18446744073709551615. Longer text is
    // refused even when it only has leading zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow sets error, as for twenty nines; a stray character such as the "x" in "12x" leaves
    // end short of the text's end.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The value of field name in a comment of space-separated name=value words; the first one wins.
std::optional<std::string_view> field(std::string_view comment, std::string_view name) {
    while (!comment.empty()) {
        const std::size_t end = comment.find(' ');
        const std::string_view word = comment.substr(0, end);
        // The size test comes first because word[name.size()] is read after it. The "=" test keeps
        // "sequence=7" from answering for "seq"; "seq=" answers an empty value, left to the caller
        // to judge.
        if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
            return word.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// What the trusted comment vouches for; read only once its global signature has checked out.
Result<SignedManifest> read_statement(std::string_view comment) {
    // The space is part of the test so that a longer word with the same beginning is not taken for
    // the statement. The bare word passes here and fails on the missing component.
    if (comment != kStatementWord && !comment.starts_with(std::string(kStatementWord) + " ")) {
        return std::unexpected(bad_file("the trusted comment is not a druvanta-manifest statement"));
    }
    SignedManifest statement;
    const auto component = field(comment, "component");
    if (!component || component->empty()) return std::unexpected(bad_file("the trusted comment has no component"));
    statement.component = std::string(*component);
    const auto seq = field(comment, "seq");
    if (!seq) return std::unexpected(bad_file("the trusted comment has no seq"));
    const auto seq_value = parse_decimal(*seq);
    if (!seq_value) return std::unexpected(bad_file("the trusted comment's seq is not a number"));
    statement.seq = *seq_value;
    const auto expires = field(comment, "expires");
    if (!expires) return std::unexpected(bad_file("the trusted comment has no expires"));
    const auto expires_value = parse_utc_text(*expires);
    if (!expires_value) return std::unexpected(bad_file("the trusted comment's expires is not a UTC time"));
    statement.expires = *expires_value;
    return statement;
}

// Null when no key has the id; otherwise a pointer into the caller's keys, valid only as long as
// they are. With duplicate ids the first wins.
const ReleaseKey* find_key(std::span<const ReleaseKey> keys, const KeyId& id) {
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const ReleaseKey& key) { return key.id == id; });
    return found == keys.end() ? nullptr : &*found;
}

}  // namespace

std::optional<ReleaseKey> parse_release_key(std::string_view base64_line) {
    const auto bytes = minisign::decode_base64(base64_line);
    // The 42 bytes are "Ed", the 8-byte id and the 32-byte key; the copies from offsets 2 and 10
    // depend on this size check.
    if (!bytes || bytes->size() != 2 + 8 + 32 || !bytes->starts_with("Ed")) return std::nullopt;
    ReleaseKey key;
    std::memcpy(key.id.data(), bytes->data() + 2, key.id.size());
    std::memcpy(key.public_key.data(), bytes->data() + 10, key.public_key.size());
    return key;
}

std::string key_id_text(const KeyId& id) {
    // minisign reads the id as a little-endian number and prints it in hex.
    std::string text;
    // Walks from the last byte to the first: an id of bytes 01 02 to 08 reads 0807060504030201.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        char buffer[3];
        std::snprintf(buffer, sizeof buffer, "%02X", *byte);
        text += buffer;
    }
    return text;
}

std::string utc_text(chrono::sys_seconds time) {
    // floor rounds towards the past, so the time of day is not negative even before 1970: one
    // second before the epoch is 23:59:59 on 1969-12-31.
    const auto day = chrono::floor<chrono::days>(time);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss clock(time - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

// Reads back what utc_text writes for four-digit years; none for another shape or an impossible
// date or time.
std::optional<chrono::sys_seconds> parse_utc_text(std::string_view text) {
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Every "d" place must hold a digit and the rest must match literally. This is what lets
        // number() dereference parse_decimal's answer unchecked.
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        return static_cast<unsigned>(*parse_decimal(text.substr(at, length)));
    };
    const chrono::year_month_day date{chrono::year(static_cast<int>(number(0, 4))), chrono::month(number(5, 2)),
                                      chrono::day(number(8, 2))};
    const unsigned hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
    // The shape alone would admit 2023-02-29 or 24:00:00. A leap second, written as 60, is refused
    // too.
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    return chrono::sys_days(date) + chrono::hours(hours) + chrono::minutes(minutes) + chrono::seconds(seconds);
}

std::string signature_file_name(std::string_view manifest) {
    // The name follows from the manifest's bytes, so a changed manifest looks for a different
    // signature file.
    Sha256 digest;
    digest.add(manifest);
    return hex_lower(digest.finish().value_or(std::string())) + ".minisig";
}

Result<SignedManifest> check_manifest_signature(std::string_view manifest, std::string_view signature_file,
                                                const SignatureCheck& check) {
    const auto file = minisign::read_signature_file(signature_file);
    if (!file) return std::unexpected(bad_file(file.error()));
    // The id only selects a key and proves nothing yet; both signatures must still verify under
    // that key.
    const ReleaseKey* key = find_key(check.keys, file->key_id);
    if (!key) return std::unexpected(InstallerError::untrusted_manifest(TrustFailure::UnknownKey, key_id_text(file->key_id)));

    const std::string prehashed =
        file->algorithm == minisign::Algorithm::Prehashed ? ed25519::blake2b_512(manifest) : std::string();
    // A view into prehashed or manifest, so prehashed has to stay alive until the verification is
    // done.
    const std::string_view signed_bytes = file->algorithm == minisign::Algorithm::Prehashed ? prehashed : manifest;
    // The global signature covers the 64 signature bytes followed by the trusted comment without
    // its prefix. This binds the comment to this signature, so one from another signed manifest
    // does not fit.
    std::string comment_signed(reinterpret_cast<const char*>(file->signature.data()), file->signature.size());
    comment_signed += file->trusted_comment;
    // An empty digest means that hashing failed; it must not reach verify, which would take it as
    // an empty message.
    if ((file->algorithm == minisign::Algorithm::Prehashed && prehashed.empty()) ||
        !ed25519::verify(key->public_key, file->signature, signed_bytes) ||
        !ed25519::verify(key->public_key, file->global_signature, comment_signed)) {
        return std::unexpected(InstallerError::untrusted_manifest(TrustFailure::Mismatch));
    }

    DRUVANTA_TRY_ASSIGN(SignedManifest statement, read_statement(file->trusted_comment));
    // Filled in here because read_statement sees only the comment, which does not supply the key
    // id.
    statement.key_id = file->key_id;
    // A valid signature for one component must not pass for another signed with the same key.
    if (statement.component != check.component) {
        return std::unexpected(InstallerError::untrusted_manifest(TrustFailure::OtherComponent, statement.component,
                                                                  std::string(check.component)));
    }
    // The grace is inclusive: a manifest is still accepted at exactly expires + kExpiryGrace.
    if (check.now > statement.expires + kExpiryGrace) {
        return std::unexpected(InstallerError::untrusted_manifest(TrustFailure::Expired, utc_text(statement.expires),
                                                                  utc_text(check.now)));
    }
    // A record made under a key that is no longer trusted says nothing about the new key's
    // releases: the publisher retired that key.
    const auto& before = check.accepted_before;
    // An equal number is accepted, so the same manifest can be checked again: after 7, 6 is
    // refused while 7 and 8 pass.
    if (before && find_key(check.keys, before->key_id) && statement.seq < before->seq) {
        return std::unexpected(InstallerError::untrusted_manifest(
            TrustFailure::OlderSequence, std::to_string(statement.seq), std::to_string(before->seq)));
    }
    return statement;
}

}  // namespace druvanta
