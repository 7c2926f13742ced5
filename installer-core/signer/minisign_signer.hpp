#pragma once

// Ed25519 signatures in minisign's file forms, made with an OpenSSL key: the one signing code of
// the publisher's tool and of the tests' signer. Deliberately outside installer-core, which only
// checks signatures and never holds a secret key. No global state; any thread.

#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "druvanta/release_signature.hpp"

namespace druvanta::minisign {

// Standard base64 with padding.
std::string encode_base64(std::string_view bytes);

// The 64-byte BLAKE2b-512 digest; empty when OpenSSL cannot make it.
std::string blake2b_512(std::string_view bytes);

// The 64 raw bytes of key's Ed25519 signature over message; empty when OpenSSL fails (an empty
// signature never verifies, so a caller's check of the finished file catches it).
std::string ed25519_signature(EVP_PKEY* key, std::string_view message);

// The base64 line of a minisign .pub file ("RW..."): "Ed", the key id, the public key.
std::string public_key_line(const ReleaseKey& key);

// What the signature line signs: the BLAKE2b-512 digest of the file ("ED", minisign's default)
// or the file itself (the legacy "Ed").
enum class SignedForm { Prehashed, Legacy };

// A whole .minisig file for message: the untrusted comment, the signature line, the trusted
// comment and the global signature over the signature and the trusted comment.
std::string signature_file(EVP_PKEY* key, const KeyId& key_id, std::string_view message,
                           std::string_view trusted_comment, std::string_view untrusted_comment,
                           SignedForm form = SignedForm::Prehashed);

}  // namespace druvanta::minisign
