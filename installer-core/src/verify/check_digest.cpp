#include "check_digest.hpp"

#include "druvanta/text.hpp"

namespace druvanta {

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

Result<void> check_digest(std::string actual, std::string_view expected) {
    // Manifest text is valid UTF-8; anything else is simply never equal to a hex digest.
    const std::string_view trimmed = is_valid_utf8(expected) ? trim_unicode_whitespace(expected) : expected;
    if (equal_ignoring_ascii_case(trimmed, actual)) return {};
    return std::unexpected(InstallerError::checksum_mismatch(std::string(trimmed), std::move(actual)));
}

}  // namespace druvanta
