#pragma once

// The publisher's signing key: an Ed25519 key kept as an encrypted PKCS#8 PEM file, and the
// minisign signature files made with it. No global state; any thread.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "druvanta/release_signature.hpp"

namespace druvanta::release {

class SecretKey {
public:
    // A fresh key from the system's random source.
    static std::expected<SecretKey, std::string> generate();
    // Reads and decrypts a key file that encrypted_pem wrote (or any PKCS#8 Ed25519 key).
    static std::expected<SecretKey, std::string> load(const std::filesystem::path& file, std::string_view passphrase);

    // The key as PKCS#8 PEM, encrypted with AES-256-CBC under a scrypt key from passphrase;
    // OpenSSL's own tools read it too.
    std::expected<std::string, std::string> encrypted_pem(std::string_view passphrase) const;

    // The public half with its key id (derived from the public key, so the secret file is all a
    // signer needs).
    const ReleaseKey& public_key() const { return m_public; }
    // The base64 line of a minisign .pub file ("RW..."), the form DRUVANTA_RELEASE_KEYS takes.
    std::string public_key_line() const;
    // A whole minisign .pub file.
    std::string public_key_file() const;

    // A whole .minisig file for message in minisign's default form ("ED": Ed25519 over the
    // BLAKE2b-512 digest), with the global signature over the signature and trusted_comment.
    std::string sign(std::string_view message, std::string_view trusted_comment,
                     std::string_view untrusted_comment) const;

private:
    struct Handle;
    explicit SecretKey(std::shared_ptr<Handle> handle);
    std::shared_ptr<Handle> m_handle;
    ReleaseKey m_public;
};

// The key id of a public key: the first 8 bytes of its BLAKE2b-512 digest.
KeyId key_id_of(const std::array<unsigned char, 32>& public_key);

}  // namespace druvanta::release
