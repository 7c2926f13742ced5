/*
 * Gathers the keys that verify trusts, words its findings and prints them. The checks fill
 * ComponentVerdict values with the texts made here, and print_verdicts turns the list into output
 * and an exit status.
 */
#include "verify_report.hpp"

#include <cstdio>
#include <cstdlib>

#include "commands.hpp"
#include "tree_files.hpp"

namespace druvanta::release {

namespace {

// A signature that expires sooner than this is worth a warning: a timer's resign has failed.
constexpr std::chrono::days kExpiryWarning{7};

}  // namespace

std::expected<std::vector<ReleaseKey>, std::string> trusted_keys(const Arguments& arguments) {
    std::vector<std::string> lines;
    for (const auto& file : arguments.values("--public-key")) {
        const auto text = read_whole_file(file);
        // The key is on the second line, so a file that cannot be read and one without a newline
        // are refused alike.
        const std::size_t start = text ? text->find('\n') : std::string::npos;
        if (start == std::string::npos) return std::unexpected(file + " is not a minisign public key file");
        // For "c\nKEY\n" start is 1 and the next newline is at 5, which gives 5 - 1 - 1 = 3
        // characters. Without a second newline the count becomes huge and substr clamps it to the
        // end.
        lines.push_back(text->substr(start + 1, text->find('\n', start + 1) - start - 1));
    }
    // The environment is a fallback, not an addition: a single --public-key file leaves it unread.
    if (lines.empty()) {
        const char* variable = std::getenv("DRUVANTA_RELEASE_KEYS");
        std::string_view list = variable ? variable : "";
        while (!list.empty()) {
            const std::size_t end = list.find_first_of("; \t\n");
            // end is 0 between two neighbouring separators, and that empty piece is dropped: "a;
            // b" gives "a" and "b". For the last piece end is npos, and substr takes the rest.
            if (end != 0) lines.emplace_back(list.substr(0, end));
            if (end == std::string_view::npos) break;
            list.remove_prefix(end + 1);
        }
    }
    if (lines.empty()) return std::unexpected(std::string("no key to verify with: give --public-key FILE or set DRUVANTA_RELEASE_KEYS"));
    std::vector<ReleaseKey> keys;
    for (const auto& line : lines) {
        const auto key = parse_release_key(line);
        // One unreadable key refuses the whole list, so a mistyped entry is reported rather than
        // skipped.
        if (!key) return std::unexpected(druvanta::quoted(line) + " is not a minisign public key");
        keys.push_back(*key);
    }
    return keys;
}

std::string good_signature_text(std::string_view version, const SignedManifest& signed_by) {
    return std::string(version) + ": good signature by key " + key_id_text(signed_by.key_id) + ", seq " +
           std::to_string(signed_by.seq) + ", expires " + utc_text(signed_by.expires);
}

void warn_if_expiring(std::vector<std::string>& warnings, const SignedManifest& signed_by, std::chrono::sys_seconds now) {
    // An expired signature gives a negative difference and so warns as well; exactly 7 days left
    // does not.
    if (signed_by.expires - now < kExpiryWarning) {
        warnings.push_back("the signature expires at " + utc_text(signed_by.expires) +
                           ", in less than 7 days: run druvanta-release resign");
    }
}

std::string stray_beside_signature_text() {
    return "latest/manifest.json.minisig is not the signature the client fetches";
}

int print_verdicts(std::span<const ComponentVerdict> verdicts) {
    int status = kExitSuccess;
    for (const auto& verdict : verdicts) {
        const std::string name(component_name(verdict.component));
        for (const auto& warning : verdict.warnings) std::fprintf(stderr, "warning: %s: %s\n", name.c_str(), warning.c_str());
        if (verdict.account) {
            std::printf("%s %s\n", name.c_str(), verdict.account->c_str());
        } else {
            // The loop goes on after a failure, so later components are still reported, and a good
            // one does not reset the status.
            status = refuse(name + ": " + verdict.account.error());
        }
    }
    return status;
}

}  // namespace druvanta::release
