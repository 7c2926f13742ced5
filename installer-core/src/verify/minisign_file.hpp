#pragma once

// The parts of minisign's files, read strictly: a signature file is an untrusted comment line,
// the base64 signature line (algorithm, key id, signature), a trusted comment line and the base64
// global signature line. What is read here is not yet checked against any key.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/release_signature.hpp"

namespace druvanta::minisign {

using Signature = std::array<unsigned char, 64>;

enum class Algorithm {
    Prehashed,  // "ED": the signature covers the BLAKE2b-512 digest of the file
    Legacy,     // "Ed": the signature covers the file itself
};

struct SignatureFile {
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    Signature signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    Signature global_signature{};
};

// Strict base64 (the standard alphabet, padding required, nothing else); none when malformed.
std::optional<std::string> decode_base64(std::string_view text);

// The signature file's parts, or why the file is not one (the reason as the
// "bad signature file" text shows it).
std::expected<SignatureFile, std::string> read_signature_file(std::string_view text);

}  // namespace druvanta::minisign
