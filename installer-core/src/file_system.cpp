// What the file-system seam does the same way on every system, built on its primitives.
#include "file_system.hpp"

#include <string>
#include <string_view>

namespace druvanta::file_system {

Result<void> replace_file_atomically(const fs::path& path, std::string_view bytes, std::string_view suffix) {
    auto temporary = path;
    temporary += std::string(suffix);
    DRUVANTA_TRY_ASSIGN(OutputFile file, OutputFile::create_new(temporary, FileMode::Regular));
    Result<void> written = file.write(bytes);
    if (written) written = file.sync();
    Result<void> closed = file.close();
    if (written && !closed) written = std::move(closed);
    // One rename replaces the file whole; on Windows it returns only once it is on the disk.
    if (written) written = file_system::rename(temporary, path);
    if (!written) (void)remove_file(temporary);
    return written;
}

Result<void> copy_over_running_executable(const fs::path& source, const fs::path& dest) {
    fs::path partial = dest;
    partial += ".partial";
    DRUVANTA_TRY_ASSIGN(InputFile in, InputFile::open(source));
    DRUVANTA_TRY_ASSIGN(OutputFile out, OutputFile::create_new(partial, FileMode::Executable));
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        DRUVANTA_TRY_ASSIGN(const std::size_t n, in.read(buffer.data(), buffer.size()));
        if (n == 0) break;
        DRUVANTA_TRY(out.write(std::string_view(buffer.data(), n)));
    }
    DRUVANTA_TRY(out.close());
    return file_system::rename(partial, dest);
}

}  // namespace druvanta::file_system
