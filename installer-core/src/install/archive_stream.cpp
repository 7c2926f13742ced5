#include "archive_stream.hpp"

#include <algorithm>
#include <cstring>

namespace druvanta {

namespace {

// Enough for every block of the pool in chunks of a quarter block; the pool bounds the memory.
constexpr std::size_t kWaitingSlices = 64;

}  // namespace

ArchiveStream::ArchiveStream() : m_waiting(kWaitingSlices) {}

void ArchiveStream::add(BlockSlice bytes) {
    if (bytes.size() > 0) (void)m_waiting.put(std::move(bytes));
}

void ArchiveStream::end() { m_waiting.end(); }

void ArchiveStream::stop() { m_waiting.close(); }

ArchiveStream::Next ArchiveStream::next_slice() {
    auto next = m_waiting.try_take();
    if (!next) {
        // Whatever the reader gathered goes on before it waits: it may hold the very blocks
        // the download needs to go on.
        if (m_before_waiting) m_before_waiting();
        next = m_waiting.take();
    }
    if (!next) return Next::Ended;
    if (next->block.same_block(m_reading.block) && next->begin == m_reading.end) {
        m_reading.end = next->end;
        return Next::GoesOn;
    }
    m_reading = std::move(*next);
    m_read_at = m_reading.begin;
    return Next::Another;
}

std::string_view ArchiveStream::take(std::size_t max) {
    if (left() == 0 && next_slice() == Next::Ended) return {};
    const std::size_t n = std::min(max, left());
    const std::string_view bytes(m_reading.block.data() + m_read_at, n);
    m_read_at += n;
    m_position += n;
    return bytes;
}

std::optional<HeldBytes> ArchiveStream::take_held(std::size_t size) {
    while (left() < size) {
        if (left() == 0) {
            if (next_slice() == Next::Ended) return std::nullopt;
            continue;
        }
        const BlockSlice earlier{m_reading.block, m_read_at, m_reading.end};
        const Next next = next_slice();
        if (next == Next::Ended) return std::nullopt;
        if (next == Next::GoesOn) continue;
        // The bytes go on in another block: the one case they are copied, into a buffer of
        // their own.
        HeldBytes held;
        held.copy.resize(size);
        std::memcpy(held.copy.data(), earlier.bytes().data(), earlier.size());
        m_position += earlier.size();
        if (!read_exactly(reinterpret_cast<unsigned char*>(held.copy.data() + earlier.size()), size - earlier.size())) {
            return std::nullopt;
        }
        return held;
    }
    HeldBytes held{BlockSlice{m_reading.block, m_read_at, m_read_at + size}, {}};
    m_read_at += size;
    m_position += size;
    return held;
}

bool ArchiveStream::read_exactly(unsigned char* into, std::size_t size) {
    while (size > 0) {
        const std::string_view bytes = take(size);
        if (bytes.empty()) return false;
        std::memcpy(into, bytes.data(), bytes.size());
        into += bytes.size();
        size -= bytes.size();
    }
    return true;
}

bool ArchiveStream::skip(std::uint64_t size) {
    while (size > 0) {
        const std::string_view bytes = take(static_cast<std::size_t>(std::min<std::uint64_t>(size, BlockPool::kBlockSize)));
        if (bytes.empty()) return false;
        size -= bytes.size();
    }
    return true;
}

}  // namespace druvanta
