/*
 * Measures the free space once, then admits entries against it by a running total of their
 * declared sizes.
 */
#include "declared_room.hpp"

namespace druvanta {

bool DeclaredRoom::admit(std::uint64_t size) {
    if (!m_room) {
        const auto free = m_space.free_at(m_root);
        if (!free) {
            m_room = UINT64_MAX;
        } else {
            m_room = *free > m_space.reserve ? *free - m_space.reserve : 0;
        }
    }
    // m_declared never passes *m_room, so the subtraction cannot wrap, whereas adding size to
    // m_declared could.
    if (size > *m_room - m_declared) return false;
    m_declared += size;
    return true;
}

}  // namespace druvanta
