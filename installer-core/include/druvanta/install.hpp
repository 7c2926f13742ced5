#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "druvanta/disk_space.hpp"
#include "druvanta/fetcher.hpp"
#include "druvanta/installer_error.hpp"
#include "druvanta/manifest.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/progress.hpp"
#include "druvanta/semver.hpp"

namespace druvanta {

// Installs the manifest's latest runtime for target under root and activates it: choose the
// artifact, download to tmp/runtime-{version}.download, verify, copy into
// runtime/versions/{version}/, delete the download, activate. Sends download, verify, extract,
// activate and done events through progress (component "runtime"); sends no failed event. Nothing is rolled
// back on failure; "active" changes only in the last step. The download keeps space's reserve
// free. Blocking; answers the version.
[[nodiscard]] Result<std::string> install_runtime_build(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                        const RuntimeManifest& manifest, std::string_view target,
                                                        const ProgressReporter& progress,
                                                        const Platform& platform = Platform::host(),
                                                        const DiskSpace& space = {});

// Why an engine install unpacked its archive from the downloaded file instead of as it
// arrived: its values and their texts are in druvanta/stream_stop.hpp, for a front end that
// tells them.
enum class StreamStop;

// Told why an engine install took the slow path; called at most once per install, on the
// installing thread, once the archive was unpacked from the file (whether that succeeded or
// not). Never called when the install kept what it unpacked while the archive arrived, nor when
// it failed before the unpack.
using SlowPathObserver = std::function<void(StreamStop reason)>;

// Installs the manifest's latest engine of kind, choosing the first artifact for target that
// accepts runtime_version: download to tmp/engine-{kind}-{version}.zip, verify, unpack into a
// fresh staging directory and only then swap it in for engine/{kind}/versions/{version}/ (one
// atomic exchange where the system has it, else renames), delete the download, activate. A
// failed unpack never touches the version directory, and any failure removes the download and
// the staging directory before it answers, so a full disk is not left full. The download and
// the unpack keep space's reserve free. Same events as the runtime install, sent through
// progress, the operation's reporter for the component kind. When the archive is unpacked from the downloaded file instead of as it arrived,
// on_slow_path (when set) is told why. Blocking.
[[nodiscard]] Result<std::string> install_engine_build(const std::filesystem::path& root, ArtifactFetcher& fetcher,
                                                       std::string_view kind, const EngineManifest& manifest,
                                                       const Version& runtime_version, std::string_view target,
                                                       const ProgressReporter& progress, const DiskSpace& space = {},
                                                       const SlowPathObserver& on_slow_path = {});

// A version text usable as one directory name on every platform and as marker content: not
// empty, ".", ".."; valid UTF-8 without <>:"/\|?*, control characters (NUL included), Unicode
// format characters (category Cf: bidirectional controls, zero-width characters, the
// byte-order mark), default-ignorable code points, the braille blank U+2800, white space at
// either end or a trailing dot; not a Windows device name ("nul", "COM1.txt", any case).
// Otherwise BadManifest naming the text. Pure.
[[nodiscard]] Result<void> check_version_name(std::string_view version);

// Unpacks the ZIP archive at archive_path into destination (created when missing), entry by
// entry in central-directory order; the first failure stops, earlier entries stay whole and
// nothing of later entries remains. No entry is written outside destination or through a link.
// Failures are Archive errors. Every entry must write exactly its declared size; the declared
// sizes must fit in destination's free space less space's reserve, and no block is written
// that would leave less than the reserve free ("archive error: i/o error: not enough free
// space to unpack {N} bytes ({M} bytes free)"). Where the file system ignores letter case
// (Windows), two entries whose paths are one there but differ as written ("A.txt" and "a.txt",
// "Dir/a" and "dir/b") are refused before anything is written ("archive error: invalid Zip
// archive: Duplicate file name"). Blocking; entries' data is inflated on two
// threads of its own while the calling thread checks and creates the paths in entry order.
[[nodiscard]] Result<void> extract_archive(const std::filesystem::path& archive_path,
                                           const std::filesystem::path& destination, const DiskSpace& space = {});

}  // namespace druvanta
