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

// General-purpose flags: traditional and strong encryption, and sizes that follow the data
// instead of standing in the header. An entry with any of them is not plain.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagsNotPlain = kFlagEncrypted | kFlagDataDescriptor | kFlagStrongEncryption;

// A 32-bit size or offset that says "see the ZIP64 extra field".
inline constexpr std::uint64_t kSaturated32 = 0xFFFFFFFF;

// The unsigned little-endian number in the width bytes at bytes.
inline std::uint64_t little_endian(const unsigned char* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

inline std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    return little_endian(reinterpret_cast<const unsigned char*>(bytes.data()) + at, width);
}

// The fields a local header and a central directory entry share, in the same order in both.
struct EntryFields {
    std::uint16_t flags;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t size;
    std::size_t name_length;
    std::size_t extra_length;
};

// The shared fields from their first byte (the flags) on.
inline EntryFields entry_fields(const unsigned char* flags) {
    return {static_cast<std::uint16_t>(little_endian(flags, 2)),
            static_cast<std::uint16_t>(little_endian(flags + 2, 2)),
            static_cast<std::uint32_t>(little_endian(flags + 8, 4)),
            little_endian(flags + 12, 4),
            little_endian(flags + 16, 4),
            static_cast<std::size_t>(little_endian(flags + 20, 2)),
            static_cast<std::size_t>(little_endian(flags + 22, 2))};
}

// The fields of a local header's fixed part (kLocalSize bytes, its signature included).
using LocalHeader = EntryFields;
inline LocalHeader local_header(const unsigned char* fixed) { return entry_fields(fixed + 6); }

// The fields of a central directory entry's fixed part (kCentralSize bytes, its signature included).
struct CentralHeader : EntryFields {
    std::uint8_t host;  // the system that made the entry: kHostUnix, ...
    std::size_t comment_length;
    std::uint64_t disk;
    std::uint32_t attributes;  // external
    std::uint64_t offset;      // of the local header
};

inline CentralHeader central_header(const unsigned char* fixed) {
    return {entry_fields(fixed + 8),
            fixed[5],
            static_cast<std::size_t>(little_endian(fixed + 32, 2)),
            little_endian(fixed + 34, 2),
            static_cast<std::uint32_t>(little_endian(fixed + 38, 4)),
            little_endian(fixed + 42, 4)};
}

inline CentralHeader central_header(std::string_view fixed) {
    return central_header(reinterpret_cast<const unsigned char*>(fixed.data()));
}

// How a walk through an entry's extra fields ended.
enum class ExtraWalk {
    Tiled,          // every field was visited and they fill the block exactly
    Stopped,        // visit answered false
    TrailingBytes,  // every field was visited; fewer bytes than a field's header are left over
    Overrun,        // a field's length runs past the block
};

// Calls visit(id, value) for each field of an extra block in order, while it answers true.
template <typename Visit> ExtraWalk walk_extra_fields(std::string_view block, Visit&& visit) {
    for (std::size_t at = 0; at < block.size();) {
        if (block.size() - at < 4) return ExtraWalk::TrailingBytes;
        const auto id = static_cast<std::uint16_t>(little_endian(block, at, 2));
        const auto length = static_cast<std::size_t>(little_endian(block, at + 2, 2));
        if (block.size() - at - 4 < length) return ExtraWalk::Overrun;
        if (!visit(id, block.substr(at + 4, length))) return ExtraWalk::Stopped;
        at += 4 + length;
    }
    return ExtraWalk::Tiled;
}

}  // namespace druvanta::zip_records
