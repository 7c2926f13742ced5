#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "entry_ledger.hpp"
#include "file_system.hpp"

namespace druvanta {

// An archive's bytes in order, as the streaming unpack takes them.
class ArchiveBytes {
public:
    virtual ~ArchiveBytes() = default;
    // Exactly size bytes, or false where the archive ends before. Blocking.
    [[nodiscard]] virtual bool read_exactly(unsigned char* into, std::size_t size) = 0;
    // Whether no byte follows. Blocking until that is known.
    [[nodiscard]] virtual bool at_end() = 0;
};

// How the central directory judged the entries unpacked from their local headers.
enum class DirectoryVerdict {
    Agrees,     // every entry as unpacked; the executable modes are applied
    Disagrees,  // what was unpacked is not what the directory describes
    Unchecked,  // not a plain directory: the ZIP reader has to judge it
};

// What only the central directory tells of an unpacked file, in entry order: that it is
// executable, or that it is a link whose target it holds. Nothing of it is done while the
// archive is unverified.
struct DeferredChange {
    std::string name;  // the entry's name as the directory gives it
    bool link = false;  // otherwise: executable
};

// The end of an archive as read from the stream: whether it was written in the ZIP64 form, and
// the changes the directory asks for once the archive is trusted.
struct StreamedEnd {
    DirectoryVerdict verdict = DirectoryVerdict::Unchecked;
    bool zip64 = false;
    std::vector<DeferredChange> changes;
};

// Reads the central directory and the end records as they arrive after the last local header
// (the directory's first signature already read, at directory_at) and compares each entry with
// the ledger of what was unpacked. Only a plain directory is judged: entries in the order of
// their headers, nothing encrypted, no ZIP64 entry fields, comments or extra fields other than
// timestamps, owners and NTFS times, names in UTF-8, the end records exactly where and as the
// ZIP reader expects them, and nothing after them; and the names of the entries to change stay
// within a bound. Anything else is Unchecked. It changes nothing on disk: what the directory
// says of modes and links is only collected, for after the digest matched. Blocking.
[[nodiscard]] StreamedEnd read_streamed_directory(ArchiveBytes& bytes, std::uint64_t directory_at,
                                                  EntryLedger& unpacked);

// Whether the archive's last bytes hold one end record only, at the very end, so that the ZIP
// reader, which looks for it among them, cannot take another one. Reads at most 128 KiB.
[[nodiscard]] bool end_record_is_unambiguous(file_system::InputFile& archive, bool zip64);

}  // namespace druvanta
