/*
 * Feeds each entry's numbers and name into one running digest and counts the entries.
 */
#include "entry_ledger.hpp"

namespace druvanta {

void EntryLedger::add(std::string_view name, bool deflated, std::uint32_t crc, std::uint64_t compressed,
                      std::uint64_t size, std::uint64_t header) {
    // The name's length goes first, so names of different lengths cannot blur into the next
    // entry's numbers.
    const std::uint64_t numbers[] = {name.size(), deflated, crc, compressed, size, header};
    m_digest.add(std::string_view(reinterpret_cast<const char*>(numbers), sizeof numbers));
    m_digest.add(name);
    ++m_entries;
}

}  // namespace druvanta
