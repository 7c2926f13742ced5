/*
 * Maps a component and a version to the paths, names and URLs of a release tree, and reads back
 * from the disk which versions exist, which are published and how high their sequence numbers go.
 * One constant table holds the names, paths, manifest forms and targets; the accessors look a row
 * up and the path builders join its path below the tree's root. Publication is decided by content:
 * a manifest's bytes give the name of its signature file, so the scan goes from version directory
 * to manifest bytes to signature. Directories that cannot be opened and files that cannot be read
 * count as absent, not as errors.
 */
#include "release_tree.hpp"

#include <charconv>

#include "desktop_update.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/release_signature.hpp"
#include "tree_files.hpp"

namespace druvanta::release {

namespace {

// Works byte by byte, so a UTF-8 character of several bytes becomes one escape per byte. A slash
// is escaped too, which keeps the result a single path segment. "1.0+a" becomes "1.0%2Ba".
std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // char may be signed: without the cast a byte from 0x80 up could be negative, and byte >>
        // 4 would then index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// The value of name=value in the trusted comment line of a signature file's text.
std::optional<std::string_view> comment_field(std::string_view signature_file, std::string_view name) {
    // The newline ties the match to the start of a line; without it the search would also hit the
    // end of "untrusted comment: ".
    constexpr std::string_view kPrefix = "\ntrusted comment: ";
    const std::size_t start = signature_file.find(kPrefix);
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view comment = signature_file.substr(start + kPrefix.size());
    // When no newline follows, find gives npos and substr clamps it to the rest of the text, so a
    // last line without a newline still works.
    comment = comment.substr(0, comment.find('\n'));
    // The space before and the = after make this match a field's whole name start, so "seq" is not
    // found in "xseq=". A field directly behind the prefix is not found either; trusted_comment
    // puts a plain word there first. In "druvanta-manifest component=desktop seq=7", "seq" gives
    // "7".
    const std::string key = " " + std::string(name) + "=";
    const std::size_t at = comment.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view value = comment.substr(at + key.size());
    // The result is a view into signature_file, so the caller must keep that text alive while
    // using it.
    return value.substr(0, value.find(' '));
}

// The components the tool publishes: one row each, read by every command.
struct ComponentRow {
    Component component;
    std::string_view name;  // in the trusted comment and on the command line
    std::string_view path;  // below releases/ and artifacts/
    ManifestForm form;
    std::array<std::string_view, 2> targets;  // empty where a platform has none
};
// The row order is the order in which component_choices lists the names. A new Component needs a
// row here, because row_of answers the first row for one it does not find.
constexpr ComponentRow kTable[] = {
    {Component::Runtime, "runtime", "runtime", ManifestForm::Runtime,
     {Platform::linux_x64().runtime_target, Platform::windows_x64().runtime_target}},
    {Component::Cuda, "engine/cuda", "engines/cuda", ManifestForm::Engine,
     {Platform::linux_x64().cuda_engine_target, Platform::windows_x64().cuda_engine_target}},
    // Only Windows updates the app itself; elsewhere the system's packages do.
    {Component::Desktop, "desktop", "desktop", ManifestForm::Runtime, {kDesktopTarget, {}}},
};

const ComponentRow& row_of(Component component) {
    for (const auto& row : kTable) {
        if (row.component == component) return row;
    }
    return kTable[0];
}

}  // namespace

// Matches the name column exactly, case included, and not the path column: "engine/cuda" is taken,
// "engines/cuda" is not.
std::optional<Component> parse_component(std::string_view name) {
    for (const auto& row : kTable) {
        if (row.name == name) return row.component;
    }
    return std::nullopt;
}

std::string_view component_name(Component component) { return row_of(component).name; }

std::string component_choices() {
    std::string text;
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        // The last name is joined with " or " and those between with a comma: with three rows, i =
        // 1 adds ", " and i = 2 adds " or ".
        if (i > 0) text += i + 1 == std::size(kTable) ? " or " : ", ";
        text += kTable[i].name;
    }
    return text;
}

std::string_view component_path(Component component) { return row_of(component).path; }

ManifestForm manifest_form(Component component) { return row_of(component).form; }

// Drops the empty slots, so a position in the list says nothing about the platform: desktop's
// single target comes first although it is the Windows one.
std::vector<std::string_view> component_targets(Component component) {
    const auto& targets = row_of(component).targets;
    std::vector<std::string_view> list;
    for (const auto target : targets) {
        if (!target.empty()) list.push_back(target);
    }
    return list;
}

fs::path component_dir(const fs::path& tree, Component component) {
    // The component path may contain a slash; "engines/cuda" becomes two directory levels.
    return tree / "releases" / fs::path(component_path(component));
}

fs::path version_manifest_path(const fs::path& tree, Component component, std::string_view version) {
    // The version is used as a directory name just as it stands; percent-encoding belongs to
    // artifact_url alone.
    return component_dir(tree, component) / fs::path(version) / "manifest.json";
}

fs::path latest_manifest_path(const fs::path& tree, Component component) {
    return component_dir(tree, component) / "latest" / "manifest.json";
}

fs::path signatures_dir(const fs::path& tree) { return tree / "releases" / "signatures"; }

fs::path artifact_dir(const fs::path& tree, Component component, std::string_view version) {
    return tree / "artifacts" / fs::path(component_path(component)) / fs::path(version);
}

std::string artifact_url(std::string_view base, Component component, std::string_view version,
                         std::string_view file_name) {
    // base must come without a trailing slash, since one is added here. The component path stays
    // unencoded because its slash separates segments.
    return std::string(base) + "/artifacts/" + std::string(component_path(component)) + "/" + percent_encoded(version) +
           "/" + percent_encoded(file_name);
}

std::vector<std::string> tree_versions(const fs::path& tree, Component component) {
    std::vector<std::string> versions;
    std::error_code error;
    // With an error_code, a directory that cannot be opened gives an end iterator, so a component
    // without any release yields an empty list.
    for (const auto& entry : fs::directory_iterator(component_dir(tree, component), error)) {
        const std::string name = entry.path().filename().string();
        // latest holds a copy of some version's manifest and is no version itself. is_directory
        // follows links, so linked directories need the separate is_symlink test to be left out.
        if (name == "latest" || !entry.is_directory(error) || entry.is_symlink(error)) continue;
        if (fs::is_regular_file(entry.path() / "manifest.json", error)) versions.push_back(name);
    }
    return versions;
}

// Takes the manifest's bytes, not its version: after a change of a single byte another signature
// name is looked up, and the manifest no longer counts as published. The signature file is looked
// for, not read.
bool is_published(const fs::path& tree, std::string_view manifest) {
    std::error_code error;
    return fs::is_regular_file(signatures_dir(tree) / signature_file_name(manifest), error);
}

std::vector<std::string> published_versions(const fs::path& tree, Component component) {
    std::vector<std::string> published;
    for (const auto& version : tree_versions(tree, component)) {
        // A manifest that cannot be read is left out, just like one without a signature.
        const auto bytes = read_whole_file(version_manifest_path(tree, component, version));
        if (bytes && is_published(tree, *bytes)) published.push_back(version);
    }
    return published;
}

std::uint64_t highest_seq(const fs::path& tree, Component component) {
    // The copy beside latest/manifest.json holds the newest one even when prune has removed the
    // signatures of older versions.
    std::vector<fs::path> files{latest_manifest_path(tree, component).string() + ".minisig"};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(signatures_dir(tree), error)) {
        // signatures/ is shared by the components, so files are sorted out by their comment below.
        // The extension test also passes over write_by_rename's temporary files, whose names end
        // in ".tmp-" and a number.
        if (entry.path().extension() == ".minisig") files.push_back(entry.path());
    }
    std::uint64_t highest = 0;
    for (const auto& file : files) {
        // The fields below are views into text, so it has to live for the whole pass. The copy
        // beside latest may not exist yet; it is then skipped.
        const auto text = read_whole_file(file);
        if (!text) continue;
        const auto component_field = comment_field(*text, "component");
        const auto seq_field = comment_field(*text, "seq");
        if (!component_field || *component_field != component_name(component) || !seq_field) continue;
        std::uint64_t seq = 0;
        const auto [end, failure] = std::from_chars(seq_field->data(), seq_field->data() + seq_field->size(), seq);
        // The whole field must be a number that fits: "12x" stops before the end and an
        // overflowing value reports a failure, and both are ignored.
        if (failure == std::errc() && end == seq_field->data() + seq_field->size() && seq > highest) highest = seq;
    }
    return highest;
}

}  // namespace druvanta::release
