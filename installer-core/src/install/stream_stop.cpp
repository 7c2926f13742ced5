/*
 * Turns a reason for stopping the streaming unpack into a fixed English phrase, lower case and
 * without a full stop; the views point at string literals, so they stay valid for the whole run.
 */
#include "druvanta/stream_stop.hpp"

namespace druvanta {

std::string_view stream_stop_text(StreamStop reason) {
    switch (reason) {
    case StreamStop::CouldNotStart: return "the streaming unpack could not start";
    case StreamStop::Encrypted: return "an encrypted entry";
    case StreamStop::DataDescriptor: return "a data descriptor";
    case StreamStop::Method: return "a compression method other than stored and deflate";
    case StreamStop::Zip64Sizes: return "ZIP64 sizes";
    case StreamStop::UnsafeName: return "an unsafe entry name";
    case StreamStop::NameSeenTwice: return "a name seen twice";
    case StreamStop::UnexpectedRecord: return "a record other than a local header before the central directory";
    case StreamStop::ArchiveEndsEarly: return "the archive ends inside an entry";
    case StreamStop::DataDisagrees: return "data that disagrees with its header";
    case StreamStop::ShortOfSpace: return "the disk is short of the free-space reserve";
    case StreamStop::FileSystem: return "a file or directory could not be written";
    case StreamStop::DirectoryDisagrees: return "a central directory that disagrees with the local headers";
    case StreamStop::ArchiveRefused: return "an archive the ZIP reader refuses";
    case StreamStop::LinkInDirectory: return "a link in a central directory only the ZIP reader reads";
    case StreamStop::AmbiguousEnd: return "an ambiguous end record";
    case StreamStop::LinkTarget: return "a link target left to the extraction";
    case StreamStop::ManyNames: return "more names than the stream compares ignoring letter case";
    }
    // Reached only by a value that no case names. The switch has no default on purpose of the
    // check this allows: a compiler that warns about unhandled enumerators can point at a reason
    // added without its text.
    return "an unknown reason";
}

}  // namespace druvanta
