/*
 * Turns an OpenSSL Ed25519 key and a message into minisign's text forms. signature_file signs the
 * message or its digest, then signs that signature together with the trusted comment, and writes
 * both results as base64 lines. Raw bytes travel in std::string, whose length keeps embedded zero
 * bytes.
 */
#include "minisign_signer.hpp"

namespace druvanta::minisign {

namespace {

std::string_view bytes_of(const auto& array) {
    return std::string_view(reinterpret_cast<const char*>(array.data()), array.size());
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    // Each started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a terminating
    // zero: 10 bytes give 16 characters in a buffer of 17, cut back to 16 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string blake2b_512(std::string_view bytes) {
    std::string digest(64, '\0');
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                   EVP_blake2b512(), nullptr) != 1) {
        return {};
    }
    return digest;
}

std::string ed25519_signature(EVP_PKEY* key, std::string_view message) {
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The digest argument is null because Ed25519 does its own hashing. length goes in as the
    // buffer's capacity and comes back as the bytes written.
    const bool signed_ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                           EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    return signed_ok && length == 64 ? signature : std::string();
}

std::string public_key_line(const ReleaseKey& key) {
    return encode_base64("Ed" + std::string(bytes_of(key.id)) + std::string(bytes_of(key.public_key)));
}

std::string signature_file(EVP_PKEY* key, const KeyId& key_id, std::string_view message,
                           std::string_view trusted_comment, std::string_view untrusted_comment, SignedForm form) {
    const bool legacy = form == SignedForm::Legacy;
    const std::string signature = ed25519_signature(key, legacy ? std::string(message) : blake2b_512(message));
    const std::string line = (legacy ? "Ed" : "ED") + std::string(bytes_of(key_id)) + signature;
    // Covers the raw signature bytes and the comment text alone, without the "trusted comment: "
    // label, the algorithm letters or the key id.
    const std::string global = ed25519_signature(key, signature + std::string(trusted_comment));
    return "untrusted comment: " + std::string(untrusted_comment) + "\n" + encode_base64(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + encode_base64(global) + "\n";
}

}  // namespace druvanta::minisign
