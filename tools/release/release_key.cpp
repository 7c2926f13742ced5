/*
 * Wraps an OpenSSL Ed25519 key: makes it or loads it from PEM, encrypts it for storage, and signs
 * through the minisign functions. generate and load both end in the private constructor, which
 * derives the public key and then its id, so every SecretKey has all three. OpenSSL reports
 * failure as null, which becomes an error text here.
 */
#include "release_key.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "minisign_signer.hpp"

namespace druvanta::release {

// Owns the OpenSSL key. Copies of a SecretKey share one Handle, and the last one frees it;
// EVP_PKEY_free accepts null, so a Handle left without a key needs no special case.
struct SecretKey::Handle {
    EVP_PKEY* key = nullptr;
    ~Handle() { EVP_PKEY_free(key); }
};

namespace {

// scrypt's cost as OpenSSL's `pkcs8 -scrypt` sets it: twice that is beyond the memory OpenSSL
// allows scrypt by default, and no reader could open the key.
constexpr std::uint64_t kScryptN = 1 << 14;
// scrypt needs about 128 * N * r bytes: 128 * 16384 * 8 is 16 MiB. Twice N makes 32 MiB plus
// working blocks, just over OpenSSL's default limit of 32 MiB.
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;

// BIO_get_mem_data points into the BIO's own buffer, so the text is copied out before the BIO is
// freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

KeyId key_id_of(const std::array<unsigned char, 32>& public_key) {
    const std::string digest = minisign::blake2b_512(std::string_view(reinterpret_cast<const char*>(public_key.data()), 32));
    KeyId id{};
    std::memcpy(id.data(), digest.data(), std::min(digest.size(), id.size()));
    return id;
}

SecretKey::SecretKey(std::shared_ptr<Handle> handle) : m_handle(std::move(handle)) {
    std::size_t length = m_public.public_key.size();
    // length goes in as the buffer's size, 32, and comes back as the bytes written. The id hashes
    // these bytes, so it has to follow.
    EVP_PKEY_get_raw_public_key(m_handle->key, m_public.public_key.data(), &length);
    m_public.id = key_id_of(m_public.public_key);
}

std::expected<SecretKey, std::string> SecretKey::generate() {
    auto handle = std::make_shared<Handle>();
    handle->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!handle->key) return std::unexpected("OpenSSL could not make an Ed25519 key");
    return SecretKey(std::move(handle));
}

std::expected<SecretKey, std::string> SecretKey::load(const std::filesystem::path& file, std::string_view passphrase) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot read the secret key " + file.string());
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // With no callback given, OpenSSL reads this argument as a zero-terminated string, which a
    // string_view does not promise; hence the copy.
    std::string pass(passphrase);
    auto handle = std::make_shared<Handle>();
    handle->key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, pass.data());
    BIO_free(bio);
    if (!handle->key) {
        return std::unexpected("the secret key " + file.string() +
                               " does not open with this passphrase (or is not a PKCS#8 PEM key)");
    }
    // The PEM reader opens other key types too, an RSA key for one, while the constructor counts
    // on a 32-byte raw public key.
    if (EVP_PKEY_get_id(handle->key) != EVP_PKEY_ED25519) {
        return std::unexpected("the secret key " + file.string() + " is not an Ed25519 key");
    }
    return SecretKey(std::move(handle));
}

std::expected<std::string, std::string> SecretKey::encrypted_pem(std::string_view passphrase) const {
    // Passing no salt and no IV makes OpenSSL draw random ones, so encrypting the same key twice
    // gives different texts.
    X509_ALGOR* algorithm = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, kScryptN, kScryptR, kScryptP);
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(m_handle->key);
    X509_SIG* sealed = nullptr;
    if (algorithm && info) {
        sealed = PKCS8_set0_pbe(passphrase.data(), static_cast<int>(passphrase.size()), info, algorithm);
    }
    if (!sealed) X509_ALGOR_free(algorithm);  // PKCS8_set0_pbe took it only on success
    PKCS8_PRIV_KEY_INFO_free(info);
    BIO* bio = BIO_new(BIO_s_mem());
    const bool written = sealed && bio && PEM_write_bio_PKCS8(bio, sealed) == 1;
    // The free functions here accept null, so every failure above runs through the same cleanup
    // and shows up as an empty text.
    std::string text = written ? bio_text(bio) : std::string();
    BIO_free(bio);
    X509_SIG_free(sealed);
    if (text.empty()) return std::unexpected("OpenSSL could not encrypt the secret key");
    return text;
}

std::string SecretKey::public_key_line() const { return minisign::public_key_line(m_public); }

std::string SecretKey::public_key_file() const {
    return "untrusted comment: minisign public key " + key_id_text(m_public.id) + "\n" + public_key_line() + "\n";
}

std::string SecretKey::sign(std::string_view message, std::string_view trusted_comment,
                            std::string_view untrusted_comment) const {
    return minisign::signature_file(m_handle->key, m_public.id, message, trusted_comment, untrusted_comment);
}

}  // namespace druvanta::release
