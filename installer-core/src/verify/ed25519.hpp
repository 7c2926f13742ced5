#pragma once

// Ed25519 verification and the BLAKE2b-512 digest, with OpenSSL. No state; any thread.

#include <array>
#include <string>
#include <string_view>

namespace druvanta::ed25519 {

// Whether signature is public_key's Ed25519 signature of message. A failure of the library
// answers false: nothing unverified passes.
bool verify(const std::array<unsigned char, 32>& public_key, const std::array<unsigned char, 64>& signature,
            std::string_view message);

// The 64 bytes of the BLAKE2b-512 digest of bytes (empty when the library failed).
std::string blake2b_512(std::string_view bytes);

}  // namespace druvanta::ed25519
