#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "druvanta/fetcher.hpp"
#include "druvanta/progress.hpp"

namespace druvanta::testing {

// A scripted response: chunks or error texts in order, and the announced length.
struct ScriptedBody {
    std::vector<std::variant<std::string, BodyError>> items;
    std::optional<std::uint64_t> content_length = std::nullopt;
    // A wait before each item, as from a slow network: the receiver's other threads catch up.
    std::chrono::milliseconds pause = std::chrono::milliseconds(0);
};

// An in-memory fetcher: each URL answers its scripted body; any other URL, or one scripted to
// fail, fails with the Network error. Counts the fetches.
class MemoryFetcher : public ArtifactFetcher {
public:
    void serve(const std::string& url, ScriptedBody body) { m_bodies[url] = std::move(body); }
    // A body of the given bytes in chunks of chunk_size, announcing its exact length.
    void serve_bytes(const std::string& url, const std::string& bytes, std::size_t chunk_size = 1000,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    void fail(const std::string& url, std::string message) { m_failures[url] = std::move(message); }

    Result<std::unique_ptr<FetchedBody>> fetch(const std::string& url) override;
    int fetch_count() const { return m_fetches; }

private:
    std::map<std::string, ScriptedBody> m_bodies;
    std::map<std::string, std::string> m_failures;
    int m_fetches = 0;
};

// Keeps every event it is given.
class RecordingSink : public ProgressSink {
public:
    void emit(ProgressEvent event) noexcept override { events.push_back(std::move(event)); }
    // "phase:pct" per event ("download:0", "verify:-"), for compact comparisons.
    std::vector<std::string> phases() const;
    std::vector<ProgressEvent> events;
};

// One entry of a hand-made ZIP archive: stored data, with whatever header values a test needs.
struct RawEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 0;            // 0 stored, 8 deflate, 12 bzip2, ...
    std::uint16_t flags = 0;             // bit 0: encrypted
    std::optional<std::uint32_t> crc = std::nullopt;  // the CRC-32 written; the true one when absent
    std::uint8_t host = 3;               // 3 Unix, 0 MS-DOS
    std::uint32_t unix_mode = 0100644;   // placed in the upper half of the external attributes
    // The uncompressed size written in the headers; the data's own size when absent.
    std::optional<std::uint32_t> declared_size = std::nullopt;
    // When set, no data of its own: the central entry points at that earlier entry's local
    // header, so both entries share the same bytes.
    std::optional<std::size_t> same_data_as = std::nullopt;
    // When set, the name the central directory gives instead of name: an archive whose local
    // header and central directory disagree.
    std::optional<std::string> central_name = std::nullopt;
};

// The bytes of a ZIP archive of the entries, written byte by byte so that tests can make it
// hostile or broken; without_end_record leaves out the end-of-central-directory record.
std::string raw_zip(const std::vector<RawEntry>& entries, bool without_end_record = false);

// A deflate-compressed ZIP archive written with libzip; each entry's mode goes into its Unix
// attributes. Returns the archive's bytes.
struct DeflateEntry { std::string name; std::string data; std::uint32_t unix_mode = 0100644; };
std::string deflate_zip(const std::vector<DeflateEntry>& entries, const std::filesystem::path& scratch_dir);

// The raw deflate stream (no zlib or gzip wrapper) of bytes, as ZIP entries hold it.
std::string raw_deflate(std::string_view bytes);

// The CRC-32 of bytes, as ZIP headers record it.
std::uint32_t crc32_of(std::string_view bytes);

// The SHA-256 digest of bytes as lower-case hex.
std::string sha256_hex(std::string_view bytes);

}  // namespace druvanta::testing
