#include "entry_path.hpp"

#include <algorithm>

#include "druvanta/utf8_path.hpp"
#include "windows_file_names.hpp"

namespace druvanta {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool is_absolute(std::string_view path) {
    return (!path.empty() && is_separator(path.front())) || has_drive_prefix(path);
}

std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A control byte other than tab, line feed and carriage return. The ZIP reader never gives a
// name that holds one: it reads such a byte of an unflagged name as code page 437's glyph
// ("a\x01" is "a\u263A") and refuses an archive whose UTF-8 name holds one. Refused here, so that
// a name read from the raw headers never makes a file the reader would have named otherwise.
bool is_control_byte_the_reader_never_gives(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool keeps_component(std::string_view component, const Platform& platform) {
    return platform.file_names != FileNames::Windows || windows_keeps_file_name(component);
}

}  // namespace

std::optional<std::vector<std::string>> entry_components(std::string_view name, const Platform& platform) {
    if (std::ranges::any_of(name, is_control_byte_the_reader_never_gives) || is_absolute(name)) return std::nullopt;
    std::vector<std::string> components;
    for (std::string_view part : split(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (components.empty()) return std::nullopt;
            components.pop_back();
            continue;
        }
        if (!keeps_component(part, platform)) return std::nullopt;
        components.emplace_back(part);
    }
    return components;
}

std::optional<std::filesystem::path> entry_destination(const std::filesystem::path& root, std::string_view name,
                                                       const Platform& platform) {
    const auto components = entry_components(name, platform);
    if (!components || components->empty()) return std::nullopt;
    std::filesystem::path path = root;
    for (const std::string& component : *components) path /= utf8_path(component);
    return path;
}

bool is_directory_name(std::string_view name) { return !name.empty() && is_separator(name.back()); }

bool link_target_escapes(std::string_view target) {
    if (is_absolute(target)) return true;
    long depth = 0;
    for (std::string_view part : split(target)) {
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return true;
    }
    return false;
}

}  // namespace druvanta
