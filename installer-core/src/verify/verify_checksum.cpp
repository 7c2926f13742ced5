/*
 * Checks a file's SHA-256 against an expected hex digest. verify_checksum has the file read in
 * blocks and hashed by OpenSSL, then passes the hex text to check_digest, which code that already
 * holds a digest can call directly. A read error returns before any comparison, and a mismatch
 * returns an error that carries both texts.
 */
#include <memory>

#include <openssl/evp.h>

#include "check_digest.hpp"
#include "druvanta/download.hpp"
#include "druvanta/text.hpp"
#include "file_system.hpp"

namespace druvanta {

namespace {

constexpr std::size_t kReadSize = 65536;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Lowers A to Z only, so the locale plays no part and bytes above 127 must match exactly: "AB"
// equals "ab".
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The file's SHA-256 digest as lower-case hex.
Result<std::string> sha256_hex(const std::filesystem::path& file) {
    DRUVANTA_TRY_ASSIGN(file_system::InputFile input, file_system::InputFile::open(file));
    // Owned from the start, so that each early return below also frees the context.
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(InstallerError::io_described("cannot initialise SHA-256"));
    }
    auto buffer = std::make_unique<char[]>(kReadSize);
    for (;;) {
        DRUVANTA_TRY_ASSIGN(const std::size_t n, input.read(buffer.get(), kReadSize));
        // Zero bytes mean the end of the file; a read shorter than the buffer just goes round
        // again.
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.get(), n);
    }
    // Closed explicitly so that a failure to close reaches the caller.
    DRUVANTA_TRY(input.close());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace

Result<void> verify_checksum(const std::filesystem::path& file, std::string_view expected) {
    DRUVANTA_TRY_ASSIGN(std::string actual, sha256_hex(file));
    return check_digest(std::move(actual), expected);
}

Result<void> check_digest(std::string actual, std::string_view expected) {
    // Manifest text is valid UTF-8; anything else is simply never equal to a hex digest.
    const std::string_view trimmed = is_valid_utf8(expected) ? trim_unicode_whitespace(expected) : expected;
    if (equal_ignoring_ascii_case(trimmed, actual)) return {};
    return std::unexpected(InstallerError::checksum_mismatch(std::string(trimmed), std::move(actual)));
}

}  // namespace druvanta
