/*
 * Makes a fresh Ed25519 key with OpenSSL for each signer and leaves the minisign text formats to
 * the publisher's signing code. The constructor keeps the private half in Secret and copies the
 * public half into m_key, which the signing methods then combine.
 */
#include "test_signer.hpp"

#include <stdexcept>

#include <openssl/evp.h>

#include "minisign_signer.hpp"

namespace druvanta::testing {

struct TestSigner::Secret {
    EVP_PKEY* key = nullptr;
    ~Secret() { EVP_PKEY_free(key); }
};

TestSigner::TestSigner(unsigned char key_id_byte) : m_secret(std::make_unique<Secret>()) {
    m_secret->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!m_secret->key) throw std::runtime_error("no Ed25519 key");
    m_key.id.fill(key_id_byte);
    // In and out value: OpenSSL reads the buffer's capacity from it and writes back the key's
    // length.
    std::size_t length = m_key.public_key.size();
    EVP_PKEY_get_raw_public_key(m_secret->key, m_key.public_key.data(), &length);
}

TestSigner::~TestSigner() = default;

std::string TestSigner::public_key_line() const { return minisign::public_key_line(m_key); }

std::string TestSigner::sign(std::string_view message, std::string_view trusted_comment, bool legacy) const {
    return minisign::signature_file(m_secret->key, m_key.id, message, trusted_comment, "signature from a test key",
                                    legacy ? minisign::SignedForm::Legacy : minisign::SignedForm::Prehashed);
}

}  // namespace druvanta::testing
