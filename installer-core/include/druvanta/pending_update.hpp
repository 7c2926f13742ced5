#pragma once

// The one desktop setup that waits to be run when the window closes, kept in a directory of its
// own (the updates directory), apart from the install tree:
//
//   {updates}/pending                     the record: "version={version} sha256={hex}\n"
//   {updates}/setup-{version}.exe         the setup it names
//   {updates}/tmp/setup-{version}.download  a download under way, plain data until its digest matched
//
// A setup counts only while its bytes still have the digest the record holds: whatever fails
// that check goes, record and file, and is never run. No step passes through a link. Every call
// blocks on the disk (and, for the download, the network); one thread at a time per directory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/disk_space.hpp"
#include "druvanta/fetcher.hpp"
#include "druvanta/installer_error.hpp"
#include "druvanta/progress.hpp"
#include "druvanta/semver.hpp"

namespace druvanta {

struct PendingUpdate {
    std::string version;
    std::string sha256;              // lower-case hex, as recorded
    std::filesystem::path setup;     // the setup's full path
};

// Creates the updates directory with any missing parents; an existing one is fine. Before a
// check, which records the accepted desktop manifest there.
[[nodiscard]] Result<void> make_updates_directory(const std::filesystem::path& updates);

// The setup's file name for a version: "setup-{version}.exe".
std::string pending_setup_name(std::string_view version);

// Downloads url into {updates}/tmp/ (created as needed) with the store's streaming download,
// bounds and digest check, and only once the digest matched moves it to its final name and
// records it as the one pending update; the setup of an older record goes. Any failure leaves
// nothing of this download behind (the former pending update stays as it was) and is the
// download's error. The version must be usable as a file name (check_version_name).
[[nodiscard]] Result<PendingUpdate> download_pending_update(const std::filesystem::path& updates, ArtifactFetcher& fetcher,
                                                            const std::string& url, std::string_view sha256,
                                                            std::string_view version, const ProgressReporter& progress,
                                                            const DiskSpace& space = {});

// The pending update above own_version whose setup still has its recorded digest, hashed anew.
// A record that does not read, names a version not above own_version, or a setup that is
// missing, a link or changed: record and setup are deleted and none answered. Setups no record
// names (left by an update that ran, which cannot delete its own running file) are deleted too.
std::optional<PendingUpdate> verified_pending_update(const std::filesystem::path& updates, const Version& own_version);

// Whether the setup at path (below updates) has the digest pending records: hashed anew. For the
// last look right before the setup is started.
[[nodiscard]] bool still_verified(const std::filesystem::path& updates, const PendingUpdate& pending);

}  // namespace druvanta
