#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fixed parts of the ZIP records the store reads itself, beside the ZIP reader.
namespace druvanta::zip_records {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kEnd64Signature = 0x06064b50;
inline constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEnd64Size = 56;
inline constexpr std::size_t kEnd64LocatorSize = 20;

// A central directory larger than this is not read (about a million entries).
inline constexpr std::uint64_t kDirectoryLimit = 64 * 1024 * 1024;

// The Unix mode in the upper half of the external attributes of an entry made on Unix: only its
// file type and its owner-execute bit count.
inline constexpr std::uint64_t kHostUnix = 3;
inline constexpr std::uint32_t kTypeMask = 0170000;
inline constexpr std::uint32_t kTypeLink = 0120000;
inline constexpr std::uint32_t kOwnerExecute = 0100;

// The unsigned little-endian number in the width bytes at bytes.
inline std::uint64_t little_endian(const unsigned char* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

inline std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    return little_endian(reinterpret_cast<const unsigned char*>(bytes.data()) + at, width);
}

}  // namespace druvanta::zip_records
