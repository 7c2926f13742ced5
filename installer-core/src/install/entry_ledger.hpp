#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "verify/sha256.hpp"

namespace druvanta {

// The facts of an archive's entries that must agree between their local headers and the central
// directory, folded into one SHA-256 digest in entry order, so that any number of entries is
// compared without keeping them. An entry's data offset is not among them: it follows from its
// header's offset and the header itself.
class EntryLedger {
public:
    void add(std::string_view name, bool deflated, std::uint32_t crc, std::uint64_t compressed, std::uint64_t size,
             std::uint64_t header);
    std::uint64_t entries() const { return m_entries; }
    // The digest of the entries added so far, or none when hashing failed; nothing added after
    // the first call counts.
    std::optional<std::string> finish() { return m_digest.finish(); }

private:
    Sha256 m_digest;
    std::uint64_t m_entries = 0;
};

}  // namespace druvanta
