#pragma once

// Makes minisign keys and signature files for tests: what a publisher's tool writes, so that the
// reader can be checked against files of known content. Keys with a chosen id; the signing itself
// is the publisher's tool's (installer-core/signer).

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

private:
    struct Secret;
    std::unique_ptr<Secret> m_secret;
    ReleaseKey m_key;
};

}  // namespace druvanta::testing
