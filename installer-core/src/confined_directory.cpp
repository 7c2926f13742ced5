// What a confined directory does the same way on every system, built on its primitives.
#include "confined_directory.hpp"

namespace druvanta {

namespace fs = std::filesystem;
using file_system::EntryKind;

Result<std::vector<fs::path>> ConfinedDirectory::create_directories(const fs::path& relative) {
    std::vector<fs::path> created;
    fs::path at;
    for (const fs::path& component : relative) {
        at /= component;
        DRUVANTA_TRY_ASSIGN(const EntryKind kind, entry_kind(at));
        if (kind == EntryKind::Directory) continue;
        if (kind == EntryKind::Missing) {
            auto made = create_new_directory(at);
            if (made) {
                created.push_back(at);
                continue;
            }
            // Made meanwhile by someone else: a directory there is what was asked for.
            const auto now = entry_kind(at);
            if (now && *now == EntryKind::Directory) continue;
            return std::unexpected(std::move(made.error()));
        }
        // A link or a file in the way: opening it as a directory fails with the system's own
        // text for it (too many levels of links, not a directory); it is never entered.
        auto opened = open_directory(at);
        if (!opened) return std::unexpected(std::move(opened.error()));
        // Otherwise it became a directory meanwhile.
    }
    return created;
}

Result<void> ConfinedDirectory::replace_file_atomically(const fs::path& relative, std::string_view bytes,
                                                       std::string_view suffix) {
    fs::path temporary = relative;
    temporary += std::string(suffix);
    DRUVANTA_TRY_ASSIGN(file_system::OutputFile file, create_new(temporary, file_system::FileMode::Regular));
    Result<void> written = file.write(bytes);
    if (written) written = file.sync();
    Result<void> closed = file.close();
    if (written && !closed) written = std::move(closed);
    // One rename replaces the file whole; on Windows it returns only once it is on the disk.
    if (written) written = rename(temporary, relative);
    if (!written) (void)remove_file(temporary);
    return written;
}

Result<void> ConfinedDirectory::copy_over_running_executable(const fs::path& source, const fs::path& dest) {
    fs::path partial = dest;
    partial += ".partial";
    DRUVANTA_TRY_ASSIGN(file_system::InputFile in, open_input(source));
    DRUVANTA_TRY_ASSIGN(file_system::OutputFile out, create_new(partial, file_system::FileMode::Executable));
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        DRUVANTA_TRY_ASSIGN(const std::size_t n, in.read(buffer.data(), buffer.size()));
        if (n == 0) break;
        DRUVANTA_TRY(out.write(std::string_view(buffer.data(), n)));
    }
    DRUVANTA_TRY(out.close());
    return rename(partial, dest);
}

}  // namespace druvanta
