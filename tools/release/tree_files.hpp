#pragma once

// File steps of the release tree: every file appears whole or not at all (written beside and
// renamed), and artifacts are hashed as they are read. Blocking; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace druvanta::release {

namespace fs = std::filesystem;

// Told how far a long read has come: bytes done of total.
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The file's bytes; none when it cannot be read.
std::optional<std::string> read_whole_file(const fs::path& path);

// Writes bytes to a temporary file beside path, flushes it to the disk and renames it over
// path, creating the parent directories; on failure nothing new is left and the error says why.
// The file gets mode (before umask) from its creation on.
std::expected<void, std::string> write_by_rename(const fs::path& path, std::string_view bytes, unsigned mode = 0644);

// The SHA-256 of the file in lower-case hex, read in blocks.
std::expected<std::string, std::string> sha256_of_file(const fs::path& path, const ReadProgress& progress = {});

// Copies source to destination by rename (as write_by_rename) and answers the SHA-256 of the
// bytes copied. With expected_sha256, a copy of other bytes (the source changed since it was
// hashed) is refused before it takes destination's place.
std::expected<std::string, std::string> copy_hashing(const fs::path& source, const fs::path& destination,
                                                     std::optional<std::string_view> expected_sha256 = std::nullopt,
                                                     const ReadProgress& progress = {});

// A progress line on standard error, redrawn in place, for files of at least 64 MiB when standard
// error is a terminal; otherwise nothing.
ReadProgress terminal_progress(std::string label);

}  // namespace druvanta::release
