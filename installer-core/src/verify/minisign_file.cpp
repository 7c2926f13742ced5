#include "minisign_file.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace druvanta::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign's own bound on a comment line.
constexpr std::size_t kMaxCommentBytes = 1024;

// -1 also for "=", so padding out of place is refused as a bad digit.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The lines of text: "\n" ends a line, one "\r" before it is dropped, a last line without an
// end counts, an empty text after the last line end does not.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Without a line end, end is npos and end + 1 would wrap to 0, removing nothing and
        // looping for ever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies exactly N bytes whatever the view's length, so the caller must have checked that there
// are that many.
template <std::size_t N> void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    // Empty text passes and decodes to an empty string; callers rely on their own size checks to
    // refuse it.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group of four may be padded.
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // A single "=" must stand in the fourth place; "TW=E" has it in the third.
        if (padding == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" and the like
        unsigned value = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Padded places count as zero bits. "TWE=" gives 19, 22, 4, 0, hence 0x4D6100 and the
            // bytes "Ma"; "TWF=" leaves 0x40 in the low byte and is refused below.
            const int digit = j >= 4 - padding ? 0 : base64_value(text[i + j]);
            if (digit < 0) return std::nullopt;
            value = value << 6 | static_cast<unsigned>(digit);
        }
        // Bits below the last byte must be zero: one text per byte string.
        if ((padding == 1 && (value & 0xff) != 0) || (padding == 2 && (value & 0xffff) != 0)) return std::nullopt;
        out += static_cast<char>(value >> 16);
        if (padding < 2) out += static_cast<char>(value >> 8 & 0xff);
        if (padding < 1) out += static_cast<char>(value & 0xff);
    }
    return out;
}

std::expected<SignatureFile, std::string> read_signature_file(std::string_view text) {
    const auto lines = lines_of(text);
    // A blank line after the fourth counts as a fifth.
    if (lines.size() != 4) return std::unexpected("expected 4 lines, found " + std::to_string(lines.size()));
    if (!lines[0].starts_with(kUntrustedPrefix)) return std::unexpected("line 1 is not an untrusted comment");
    if (!lines[2].starts_with(kTrustedPrefix)) return std::unexpected("line 3 is not a trusted comment");
    // The bound applies to the whole line, prefix included.
    if (lines[0].size() > kMaxCommentBytes || lines[2].size() > kMaxCommentBytes) {
        return std::unexpected("a comment is longer than " + std::to_string(kMaxCommentBytes) + " bytes");
    }
    const auto signature = decode_base64(lines[1]);
    if (!signature) return std::unexpected("line 2 is not base64");
    if (signature->size() != 2 + 8 + 64) {
        return std::unexpected("the signature has " + std::to_string(signature->size()) + " bytes, not 74");
    }
    SignatureFile file;
    // The 74 bytes are the algorithm (0 to 1), the key id (2 to 9) and the signature (10 to 73).
    const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    if (algorithm == "ED") {
        file.algorithm = Algorithm::Prehashed;
    } else if (algorithm == "Ed") {
        file.algorithm = Algorithm::Legacy;
    } else {
        return std::unexpected("unknown signature algorithm");
    }
    copy_into(file.key_id, std::string_view(*signature).substr(2, 8));
    copy_into(file.signature, std::string_view(*signature).substr(10, 64));
    file.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    const auto global = decode_base64(lines[3]);
    if (!global) return std::unexpected("line 4 is not base64");
    if (global->size() != 64) {
        return std::unexpected("the global signature has " + std::to_string(global->size()) + " bytes, not 64");
    }
    copy_into(file.global_signature, *global);
    return file;
}

}  // namespace druvanta::minisign
