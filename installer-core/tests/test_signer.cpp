#include "test_signer.hpp"

#include <stdexcept>

#include <openssl/evp.h>

namespace druvanta::testing {

struct TestSigner::Secret {
    EVP_PKEY* key = nullptr;
    ~Secret() { EVP_PKEY_free(key); }
};

namespace {

std::string blake2b(std::string_view bytes) {
    std::string digest(64, '\0');
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(),
               nullptr);
    return digest;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

TestSigner::TestSigner(unsigned char key_id_byte) : m_secret(std::make_unique<Secret>()) {
    m_secret->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!m_secret->key) throw std::runtime_error("no Ed25519 key");
    m_key.id.fill(key_id_byte);
    std::size_t length = m_key.public_key.size();
    EVP_PKEY_get_raw_public_key(m_secret->key, m_key.public_key.data(), &length);
}

TestSigner::~TestSigner() = default;

std::string TestSigner::public_key_line() const {
    std::string bytes = "Ed";
    bytes.append(reinterpret_cast<const char*>(m_key.id.data()), m_key.id.size());
    bytes.append(reinterpret_cast<const char*>(m_key.public_key.data()), m_key.public_key.size());
    return encode_base64(bytes);
}

std::string TestSigner::raw_signature(std::string_view message) const {
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_secret->key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return signature;
}

std::string TestSigner::sign(std::string_view message, std::string_view trusted_comment, bool legacy) const {
    const std::string signature = raw_signature(legacy ? std::string(message) : blake2b(message));
    std::string line = legacy ? "Ed" : "ED";
    line.append(reinterpret_cast<const char*>(m_key.id.data()), m_key.id.size());
    line += signature;
    const std::string global = raw_signature(signature + std::string(trusted_comment));
    return "untrusted comment: signature from a test key\n" + encode_base64(line) + "\ntrusted comment: " +
           std::string(trusted_comment) + "\n" + encode_base64(global) + "\n";
}

}  // namespace druvanta::testing
