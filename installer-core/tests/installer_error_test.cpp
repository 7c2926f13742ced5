/*
 * Pins the text InstallerError gives for its factory functions, and the quoting applied to target
 * names inside it. Tables pair a constructed error with its complete message, and the comparison
 * covers the whole string, so a change in wording, punctuation or quoting fails here.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "druvanta/installer_error.hpp"

namespace druvanta {
namespace {

TEST(InstallerError, EveryVariantHasItsExactMessage) {
    // The i/o rows show two shapes. An errno or a std::error_code yields the system's text
    // followed by its number, as in EACCES giving "(os error 13)", while io_described passes its
    // text on with no number. Checksums keep the case they were given: "ABC" stays upper case
    // beside "def".
    const struct { InstallerError error; const char* message; } cases[] = {
        {InstallerError::network("https://h/a.zip", "error sending request for url (https://h/a.zip)"),
         "network error fetching https://h/a.zip: error sending request for url (https://h/a.zip)"},
        {InstallerError::checksum_mismatch("ABC", "def"), "checksum mismatch: expected ABC, got def"},
        {InstallerError::no_artifact("runtime-win-x64"), "no artifact for target \"runtime-win-x64\" in the manifest"},
        {InstallerError::no_compatible_engine("cuda", "0.3.1", "engine-cuda-win-x64"),
         "no cuda engine build compatible with runtime 0.3.1 (target \"engine-cuda-win-x64\")"},
        {InstallerError::unsupported_target("mlx on windows/x86_64"),
         "this platform is not a supported target: mlx on windows/x86_64"},
        {InstallerError::nothing_to_roll_back(), "nothing to roll back: no previous version retained"},
        {InstallerError::bad_manifest("bad runtimeCompat: unexpected end of input while parsing major version number"),
         "bad manifest: bad runtimeCompat: unexpected end of input while parsing major version number"},
        {InstallerError::io_from_errno(EACCES), "io error: Permission denied (os error 13)"},
        {InstallerError::io_described("stream did not contain valid UTF-8"), "io error: stream did not contain valid UTF-8"},
        {InstallerError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
         "io error: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

// The form chooses the words after "archive error: ", and the first three forms append the detail
// to them. FileNotFound and InvalidPassword are complete sentences of their own, so their rows
// pass an empty detail.
TEST(InstallerError, ArchiveDetailsTakeTheZipReadersForms) {
    const struct { ArchiveFailure form; const char* detail; const char* message; } cases[] = {
        {ArchiveFailure::Io, "Invalid checksum", "archive error: i/o error: Invalid checksum"},
        {ArchiveFailure::Invalid, "Invalid file path", "archive error: invalid Zip archive: Invalid file path"},
        {ArchiveFailure::Unsupported, "Compression method not supported",
         "archive error: unsupported Zip archive: Compression method not supported"},
        {ArchiveFailure::FileNotFound, "", "archive error: specified file not found in archive"},
        {ArchiveFailure::InvalidPassword, "", "archive error: The password provided is incorrect"},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallerError::archive(c.form, c.detail).message(), c.message);
}

TEST(InstallerError, TargetsAreQuotedWithEscapes) {
    // A quote and a backslash each gain a backslash in front, and the result is wrapped in quotes:
    // the five characters a"b\c become nine.
    EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quoted("line\nnext\x01"), "\"line\\nnext\\u{1}\"");
    // Characters that show as nothing are shown as their codes.
    EXPECT_EQ(quoted("1.0\u202E.0\uFE0F\u3164"), "\"1.0\\u{202e}.0\\u{fe0f}\\u{3164}\"");
    // The message builder escapes the target itself, so callers hand over the raw name.
    EXPECT_EQ(InstallerError::no_artifact("x\"y").message(), "no artifact for target \"x\\\"y\" in the manifest");
}

}  // namespace
}  // namespace druvanta
