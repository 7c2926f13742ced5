#pragma once

#include <string_view>

namespace druvanta {

// Why an engine install unpacked its archive again from the downloaded file instead of keeping
// what it had unpacked while the archive arrived (the slow path). The installed files are the
// same either way; the reason explains the time an install took.
enum class StreamStop {
    CouldNotStart,       // the unpacking thread or its destination could not be set up
    Encrypted,           // an encrypted entry
    DataDescriptor,      // an entry whose sizes follow its data (a data descriptor)
    Method,              // a compression method other than stored and deflate
    Zip64Sizes,          // an entry with ZIP64 sizes
    UnsafeName,          // an entry name that is unsafe where it would be written
    NameSeenTwice,       // a name already there: an entry seen twice, or a file where a directory goes
    UnexpectedRecord,    // something other than a local header before the central directory
    ArchiveEndsEarly,    // the archive ends inside an entry
    DataDisagrees,       // data that does not inflate to its header's size and CRC-32
    ShortOfSpace,        // the disk is short of the free-space reserve
    FileSystem,          // a file or directory could not be made or written
    DirectoryDisagrees,  // a central directory that disagrees with the local headers
    ArchiveRefused,      // the ZIP reader refuses the archive (the extraction then fails too)
    LinkInDirectory,     // a link in a central directory only the ZIP reader can read
    AmbiguousEnd,        // an end record the ZIP reader might take for another
    LinkTarget,          // a link target the extraction decides on
    ManyNames,           // more names than the stream keeps to compare them ignoring letter case
};

// A short English text for the reason, for a log line or a verbose front end: "a data
// descriptor", "ZIP64 sizes", "a name seen twice", ... Pure.
std::string_view stream_stop_text(StreamStop reason);

}  // namespace druvanta
