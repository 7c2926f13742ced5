#pragma once

// Makes minisign keys and signature files for tests, with OpenSSL: what a publisher's tool
// writes, so that the reader can be checked against files of known content.

#include <memory>
#include <string>
#include <string_view>

#include "druvanta/release_signature.hpp"

namespace druvanta::testing {

class TestSigner {
public:
    // A fresh Ed25519 key; key_id_byte fills its 8-byte id.
    explicit TestSigner(unsigned char key_id_byte = 0x11);
    ~TestSigner();

    const ReleaseKey& key() const { return m_key; }
    // The key as the base64 line of a minisign .pub file.
    std::string public_key_line() const;

    // A whole .minisig file for message with this trusted comment; legacy signs the message
    // itself instead of its BLAKE2b-512 digest.
    std::string sign(std::string_view message, std::string_view trusted_comment, bool legacy = false) const;
    // The base64 of raw Ed25519 signature bytes over message.
    std::string raw_signature(std::string_view message) const;

private:
    struct Secret;
    std::unique_ptr<Secret> m_secret;
    ReleaseKey m_key;
};

std::string encode_base64(std::string_view bytes);

}  // namespace druvanta::testing
