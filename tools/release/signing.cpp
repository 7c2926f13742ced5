/*
 * Signs a manifest and files the signature in a release tree. sign_into_tree takes a sequence
 * number from next_seq, builds the trusted comment, signs, checks the result and then writes. The
 * number is derived from the signatures already on disk, so runs for one component on the same
 * tree have to follow one another: each must see what the one before it wrote.
 */
#include "signing.hpp"

#include <charconv>

#include "druvanta/release_signature.hpp"
#include "tree_files.hpp"

namespace druvanta::release {

namespace chrono = std::chrono;

// comment_field reads this text back for highest_seq, so the fields must stay separated by single
// spaces and no value may contain a space.
std::string trusted_comment(Component component, std::uint64_t seq, chrono::sys_seconds expires) {
    return "druvanta-manifest component=" + std::string(component_name(component)) + " seq=" + std::to_string(seq) +
           " expires=" + utc_text(expires);
}

std::optional<chrono::seconds> parse_duration(std::string_view text) {
    // The shortest valid text is one digit and a unit.
    if (text.size() < 2) return std::nullopt;
    std::uint64_t count = 0;
    const std::string_view number = text.substr(0, text.size() - 1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // Trailing characters, zero and huge counts are refused. The cap keeps the conversion to
    // seconds far from overflow: 100,000,000 days are 8.64e12 seconds.
    if (error != std::errc() || end != number.data() + number.size() || count == 0 || count > 100'000'000) {
        return std::nullopt;
    }
    const auto seconds = static_cast<chrono::seconds::rep>(count);
    // The last character picks the unit, and the return type converts to seconds: "30d" gives
    // 2,592,000 s.
    switch (text.back()) {
    case 'd': return chrono::days(seconds);
    case 'h': return chrono::hours(seconds);
    case 'm': return chrono::minutes(seconds);
    case 's': return chrono::seconds(seconds);
    default: return std::nullopt;
    }
}

std::expected<std::uint64_t, std::string> next_seq(const fs::path& tree, Component component,
                                                   std::optional<std::uint64_t> wanted, chrono::sys_seconds now) {
    const std::uint64_t last = highest_seq(tree, component);
    // A clock before 1970 counts as 0; cast directly, a negative count would wrap to an enormous
    // sequence number.
    const auto now_seq = static_cast<std::uint64_t>(std::max<chrono::seconds::rep>(0, now.time_since_epoch().count()));
    // With last = 1000, a clock at 900 gives 1001 and a clock at 5000 gives 5000, so the number
    // rises even if the clock has gone back.
    const std::uint64_t seq = wanted.value_or(std::max(last + 1, now_seq));
    // Mostly catches a wanted number that is too low. It also catches the end of the range: if
    // last is the largest 64-bit value, last + 1 wraps to 0 and the result is not above last.
    if (seq <= last) {
        return std::unexpected("sequence " + std::to_string(seq) + " is not above " + std::to_string(last) +
                               ", signed before for " + std::string(component_name(component)) +
                               ": clients that accepted that one would refuse this one");
    }
    return seq;
}

std::expected<SigningResult, std::string> sign_into_tree(const fs::path& tree, const SecretKey& key,
                                                         const SigningRequest& request) {
    const auto seq = next_seq(tree, request.component, request.seq, request.now);
    if (!seq) return std::unexpected(seq.error());
    SigningResult result{*seq, request.now + request.valid_for, signature_file_name(request.manifest)};
    const std::string comment = trusted_comment(request.component, result.seq, result.expires);
    const std::string signature =
        key.sign(request.manifest, comment,
                 "signature of " + std::string(component_name(request.component)) + " " + std::string(request.version) +
                     " by druvanta-release key " + key_id_text(key.public_key().id));

    // The signer's own public key is the one key offered, so a signature that does not match it
    // ends here, before the tree is touched.
    const ReleaseKey keys[] = {key.public_key()};
    const auto checked = check_manifest_signature(
        request.manifest, signature, SignatureCheck{keys, component_name(request.component), request.now, std::nullopt});
    if (!checked) return std::unexpected("the new signature does not check out: " + checked.error().message());

    const fs::path latest = latest_manifest_path(tree, request.component);
    // A failure in a later step leaves this file in place. highest_seq then counts it, so a retry
    // has to use a higher number.
    if (auto written = write_by_rename(signatures_dir(tree) / result.signature_name, signature); !written) {
        return std::unexpected(written.error());
    }
    if (auto written = write_by_rename(latest.string() + ".minisig", signature); !written) {
        return std::unexpected(written.error());
    }
    // Without write_latest the signature copy beside latest has still been replaced; just the
    // manifest there stays as it was.
    if (request.write_latest) {
        if (auto written = write_by_rename(latest, request.manifest); !written) return std::unexpected(written.error());
    }
    return result;
}

}  // namespace druvanta::release
