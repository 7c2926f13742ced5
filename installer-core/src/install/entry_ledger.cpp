#include "entry_ledger.hpp"

namespace druvanta {

EntryLedger::EntryLedger() : m_context(EVP_MD_CTX_new()) {
    m_ready = m_context && EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1;
}

void EntryLedger::add(std::string_view name, bool deflated, std::uint32_t crc, std::uint64_t compressed,
                      std::uint64_t size, std::uint64_t header) {
    const std::uint64_t numbers[] = {name.size(), deflated, crc, compressed, size, header};
    m_ready = m_ready && EVP_DigestUpdate(m_context.get(), numbers, sizeof numbers) == 1 &&
              EVP_DigestUpdate(m_context.get(), name.data(), name.size()) == 1;
    ++m_entries;
}

std::optional<std::string> EntryLedger::finish() {
    if (!m_ready) return m_digest;
    m_ready = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) == 1) {
        m_digest = std::string(reinterpret_cast<const char*>(digest), length);
    }
    return m_digest;
}

}  // namespace druvanta
