#include "archive_stream.hpp"

#include <algorithm>
#include <cstring>

namespace druvanta {

namespace {

constexpr std::size_t kBlocks = 8;

}  // namespace

ArchiveStream::ArchiveStream() : m_full(kBlocks), m_free(kBlocks) {
    put_empty_blocks(m_free, kBlocks - 1, kBlockSize);
    m_filling.reserve(kBlockSize);
}

void ArchiveStream::add(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kBlockSize - m_filling.size());
        m_filling.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (m_filling.size() < kBlockSize) break;
        if (!m_full.put(std::move(m_filling))) {
            m_filling.clear();  // no longer wanted
            continue;
        }
        m_filling = m_free.take().value_or(std::string());
    }
}

void ArchiveStream::end() {
    if (!m_filling.empty()) (void)m_full.put(std::move(m_filling));
    m_full.end();
}

void ArchiveStream::stop() {
    m_full.close();
    m_free.close();
}

std::string_view ArchiveStream::take(std::size_t max) {
    if (m_read_at == m_reading.size()) {
        if (m_holding) {
            m_reading.clear();
            (void)m_free.put(std::move(m_reading));
            m_holding = false;
        }
        auto next = m_full.take();
        if (!next) return {};
        m_reading = std::move(*next);
        m_holding = true;
        m_read_at = 0;
    }
    const std::size_t n = std::min(max, m_reading.size() - m_read_at);
    const std::string_view bytes(m_reading.data() + m_read_at, n);
    m_read_at += n;
    m_position += n;
    return bytes;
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
        const std::string_view bytes = take(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlockSize)));
        if (bytes.empty()) return false;
        size -= bytes.size();
    }
    return true;
}

}  // namespace druvanta
