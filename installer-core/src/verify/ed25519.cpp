/*
 * Checks Ed25519 signatures and computes BLAKE2b-512 digests through OpenSSL's EVP interface,
 * folding library errors into the negative answer.
 */
#include "ed25519.hpp"

#include <memory>

#include <openssl/evp.h>

namespace druvanta::ed25519 {

bool verify(const std::array<unsigned char, 32>& public_key, const std::array<unsigned char, 64>& signature,
            std::string_view message) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context) return false;
    // No digest is named because Ed25519 does its own hashing; OpenSSL refuses one here.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Compared with 1, not tested for truth, since errors can be negative. Ed25519 takes the
    // message in one call.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string blake2b_512(std::string_view bytes) {
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                   EVP_blake2b512(), nullptr) != 1) {
        return {};
    }
    // The buffer had room for the largest digest; cut it to the 64 bytes written.
    digest.resize(length);
    return digest;
}

}  // namespace druvanta::ed25519
