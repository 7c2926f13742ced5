/*
 * Keeps one small text record per component below the install root, holding a sequence number and
 * a key id. Writing and reading build the same path through record_name and go through a
 * ConfinedDirectory. Reading answers none for a missing, unreadable or malformed record alike, so
 * a caller cannot tell these apart, while writing reports its errors.
 */
#include "druvanta/accepted_manifests.hpp"

#include <charconv>
#include <string>

#include "confined_directory.hpp"
#include "druvanta/utf8_path.hpp"
#include "file_system.hpp"

namespace druvanta {

namespace {

namespace fs = std::filesystem;

// A longer file reads as no record; even a 20-digit sequence number makes a record of only 46
// bytes.
constexpr std::size_t kRecordLimit = 256;

constexpr std::string_view kRecordDirectory = "accepted";

// "engine/cuda" is one file name: "engine-cuda".
fs::path record_name(std::string_view component) {
    std::string name(component);
    for (char& c : name) {
        // A slash left in would name a subdirectory, and record_accepted_manifest creates only the
        // one directory.
        if (c == '/') c = '-';
    }
    return utf8_path(name);
}

std::optional<KeyId> parse_key_id(std::string_view hex) {
    // The exact length also keeps the pointer steps below inside the text.
    if (hex.size() != 16) return std::nullopt;
    KeyId id{};
    // Written as minisign shows it: the last byte first.
    for (std::size_t i = 0; i < id.size(); ++i) {
        unsigned value = 0;
        const char* from = hex.data() + 2 * i;
        const auto [end, error] = std::from_chars(from, from + 2, value, 16);
        // from_chars stops at the first character that is no digit: "4g" parses as 4 without an
        // error, and only the end check refuses it.
        if (error != std::errc() || end != from + 2) return std::nullopt;
        id[id.size() - 1 - i] = static_cast<unsigned char>(value);
    }
    return id;
}

}  // namespace

std::optional<AcceptedManifest> read_accepted_manifest(const fs::path& root, std::string_view component) {
    // Below the install root nothing is reached through a link.
    auto tree = ConfinedDirectory::open(root);
    if (!tree) return std::nullopt;
    const auto content = tree->read_small_regular_file(fs::path(kRecordDirectory) / record_name(component), kRecordLimit);
    if (!content) return std::nullopt;
    // "seq=N key=HEX"
    const std::string_view text(*content);
    const std::size_t space = text.find(' ');
    // The prefix holds no space, so once it matches, space - 4 cannot wrap. In "seq=12 key=..."
    // the space is at 6 and substr(4, 2) gives "12".
    if (!text.starts_with("seq=") || space == std::string_view::npos) return std::nullopt;
    const std::string_view seq = text.substr(4, space - 4);
    std::string_view key = text.substr(space + 1);
    if (key.ends_with('\n')) key.remove_suffix(1);
    if (!key.starts_with("key=")) return std::nullopt;
    AcceptedManifest accepted;
    const auto [end, error] = std::from_chars(seq.data(), seq.data() + seq.size(), accepted.seq);
    const auto id = parse_key_id(key.substr(4));
    if (seq.empty() || error != std::errc() || end != seq.data() + seq.size() || !id) return std::nullopt;
    accepted.key_id = *id;
    return accepted;
}

Result<void> record_accepted_manifest(const fs::path& root, std::string_view component,
                                      const AcceptedManifest& accepted) {
    DRUVANTA_TRY_ASSIGN(ConfinedDirectory tree, ConfinedDirectory::open(root));
    // Must come first: the replacement creates its temporary file beside the record, in this
    // directory.
    DRUVANTA_TRY(tree.create_directories(kRecordDirectory));
    const std::string text = "seq=" + std::to_string(accepted.seq) + " key=" + key_id_text(accepted.key_id) + "\n";
    return tree.replace_file_atomically(fs::path(kRecordDirectory) / record_name(component), text,
                                        file_system::temporary_suffix());
}

}  // namespace druvanta
