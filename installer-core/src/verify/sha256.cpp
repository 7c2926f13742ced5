/*
 * Feeds bytes through one OpenSSL digest context, from add to add until finish closes it. The
 * ready flag carries the state between calls: once an OpenSSL step fails, the later ones are
 * skipped and finish yields no digest.
 */
#include "sha256.hpp"

#include <openssl/evp.h>

namespace druvanta {

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
    // Must stay below context: members are initialised in declaration order, and this one uses the
    // pointer.
    bool ready = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {}
// Defaulted here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::string_view bytes) {
    if (m_finished || !m_context->ready) return;
    m_context->ready = EVP_DigestUpdate(m_context->context.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Sha256::finish() {
    if (m_finished) return m_digest;
    m_finished = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (m_context->ready && EVP_DigestFinal_ex(m_context->context.get(), digest, &length) == 1) {
        m_digest = std::string(reinterpret_cast<const char*>(digest), length);
    }
    return m_digest;
}

}  // namespace druvanta
