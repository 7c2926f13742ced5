#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace druvanta {

// A SHA-256 digest computed piece by piece with OpenSSL (which uses the CPU's SHA instructions).
// A failure of the library is kept and shows as no digest at the end. One thread at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void add(std::string_view bytes);
    // The 32 bytes of the digest of everything added, or none when hashing failed. The first
    // call ends the hashing: later calls answer the same, and later bytes do not count.
    [[nodiscard]] std::optional<std::string> finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    std::optional<std::string> m_digest;
    bool m_finished = false;
};

}  // namespace druvanta
