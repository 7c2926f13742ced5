#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace druvanta {

// The facts of an archive's entries that must agree between their local headers and the central
// directory, folded into one SHA-256 digest in entry order, so that any number of entries is
// compared without keeping them. An entry's data offset is not among them: it follows from its
// header's offset and the header itself.
class EntryLedger {
public:
    EntryLedger();
    void add(std::string_view name, bool deflated, std::uint32_t crc, std::uint64_t compressed, std::uint64_t size,
             std::uint64_t header);
    std::uint64_t entries() const { return m_entries; }
    // The digest of the entries added so far, or none when hashing failed; nothing added after
    // the first call counts.
    std::optional<std::string> finish();

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_context;
    bool m_ready = false;
    std::uint64_t m_entries = 0;
    std::optional<std::string> m_digest;
};

}  // namespace druvanta
