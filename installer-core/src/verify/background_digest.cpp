#include "background_digest.hpp"

#include <openssl/evp.h>

#include "druvanta/text.hpp"

namespace druvanta {

namespace {

constexpr std::size_t kBlockSize = 1024 * 1024;
constexpr std::size_t kBlocks = 4;

}  // namespace

struct BackgroundDigest::Hasher {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
    bool ready = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
};

BackgroundDigest::BackgroundDigest() : m_hasher(std::make_unique<Hasher>()) {
    for (std::size_t i = 0; i < kBlocks; ++i) m_free.emplace_back().reserve(kBlockSize);
    m_filling = std::move(m_free.back());
    m_free.pop_back();
    m_thread = std::thread([this] { work(); });
}

BackgroundDigest::~BackgroundDigest() {
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_queue.clear();  // a stream given up on need not be hashed to its end
    }
    m_queued.notify_all();
    m_thread.join();
}

void BackgroundDigest::add(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kBlockSize - m_filling.size());
        m_filling.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (m_filling.size() == kBlockSize) hand_over();
    }
}

void BackgroundDigest::hand_over() {
    {
        std::unique_lock lock(m_mutex);
        m_queue.push_back(std::move(m_filling));
        m_returned.wait(lock, [this] { return !m_free.empty(); });
        m_filling = std::move(m_free.back());
        m_free.pop_back();
    }
    m_queued.notify_one();
}

Result<std::string> BackgroundDigest::finish() {
    if (!m_filling.empty()) hand_over();
    {
        std::unique_lock lock(m_mutex);
        m_ended = true;
        m_queued.notify_one();
        m_returned.wait(lock, [this] { return m_hashed_all; });
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_hasher->ready || EVP_DigestFinal_ex(m_hasher->context.get(), digest, &length) != 1) {
        return std::unexpected(InstallerError::io_described("cannot compute SHA-256"));
    }
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

void BackgroundDigest::work() {
    for (;;) {
        std::string block;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return m_ended || !m_queue.empty(); });
            if (m_queue.empty()) {
                m_hashed_all = true;
                m_returned.notify_all();
                return;
            }
            block = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (m_hasher->ready) EVP_DigestUpdate(m_hasher->context.get(), block.data(), block.size());
        block.clear();
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(block));
        }
        m_returned.notify_all();
    }
}

}  // namespace druvanta
