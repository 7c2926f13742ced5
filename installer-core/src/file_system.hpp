#pragma once

// What the store does on files, in one place. Every call that differs between operating systems
// sits behind this header: file_system_posix.cpp implements it here, a Windows file later. The
// rest of the store calls these functions, never the system. All calls block on the disk and
// may be made from any thread; failures are the Io error with the system's text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"

namespace druvanta {
class ConfinedDirectory;
}

namespace druvanta::file_system {

namespace fs = std::filesystem;

// The Io error of the last system error of this thread.
[[nodiscard]] InstallerError last_error();

// Reads a regular file whole when it holds at most limit bytes. None when it is missing, a
// link, not a regular file (a FIFO or device is never waited on), unreadable or longer.
std::optional<std::string> read_small_regular_file(const fs::path& path, std::size_t limit);

// The suffix of this process's temporary files beside the files they replace: ".tmp-{pid}".
std::string temporary_suffix();

enum class FileMode { Regular, Executable };  // 0644, 0755: never setuid, setgid or sticky

// Whether a file created now gets its mode whole, or the process's creation mask (umask) clears
// some of its bits so that they must be set after creation.
enum class ModeAtCreation { Whole, Masked };

// What the creation mask of this process does to 0755 and 0644. Reads it without changing it
// (where it cannot be read, Masked: the mode is then always set after creation).
ModeAtCreation mode_at_creation();

class InputFile;

// A file this process creates and writes. An entry already at the name (a file, or a link
// left there) is removed first and the file is created new without following links, so
// nothing is ever written through a link. Closed (without reporting) when dropped.
class OutputFile {
public:
    [[nodiscard]] static Result<OutputFile> create_new(const fs::path& path, FileMode mode);
    // Creates a file where nothing is at the name yet, in one step, without removing anything
    // first: none when anything is there (a link included, which is never followed). For a
    // directory this run made, where the name is almost always free. The mode is set after
    // creation only when masked says the creation mask clears some of its bits.
    [[nodiscard]] static Result<std::optional<OutputFile>> create_fresh(const fs::path& path, FileMode mode,
                                                                        ModeAtCreation masked);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();

    // Writes all bytes.
    [[nodiscard]] Result<void> write(std::string_view bytes);
    // Forces the content to stable storage.
    [[nodiscard]] Result<void> sync();
    // Closes now, reporting a failure to close.
    [[nodiscard]] Result<void> close();

private:
    friend class druvanta::ConfinedDirectory;  // creates files below a directory it holds
    friend Result<bool> same_file(const OutputFile& written, const InputFile& read);
    explicit OutputFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

// A file opened for reading; closed when dropped.
class InputFile {
public:
    [[nodiscard]] static Result<InputFile> open(const fs::path& path);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile();

    // Reads up to size bytes; 0 at the end of the file.
    [[nodiscard]] Result<std::size_t> read(char* buffer, std::size_t size);
    // Reads up to size bytes at offset, without moving the position read() uses.
    [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t size);
    [[nodiscard]] Result<std::uint64_t> size();
    [[nodiscard]] Result<void> close();

private:
    friend class druvanta::ConfinedDirectory;  // opens files below a directory it holds
    friend Result<bool> same_file(const OutputFile& written, const InputFile& read);
    explicit InputFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

// Whether the two open files are one file (the same file system and number there), whatever
// names they were opened by.
[[nodiscard]] Result<bool> same_file(const OutputFile& written, const InputFile& read);

// Deletes path with everything below it. Links are removed as links, never followed;
// read-only files are removed. A missing path is success.
[[nodiscard]] Result<void> remove_tree(const fs::path& path);

// Deletes one file or link (never what it points to); a missing one is success.
[[nodiscard]] Result<void> remove_file(const fs::path& path);

// Sets the mode of the file at path (never of what a link there points to).
[[nodiscard]] Result<void> set_mode(const fs::path& path, FileMode mode);

// Creates a directory with any missing parents; an existing one is fine.
[[nodiscard]] Result<void> create_directories(const fs::path& path);

// Creates one new directory; an entry already at the name is an error.
[[nodiscard]] Result<void> create_new_directory(const fs::path& path);

// Renames from over to; to must not be a non-empty directory.
[[nodiscard]] Result<void> rename(const fs::path& from, const fs::path& to);

enum class Exchange { Done, NotAvailable };

// Swaps the entries at a and b (both existing, on one file system) in one atomic step, so that a
// crash leaves either both as they were or both swapped. NotAvailable, with nothing changed,
// where the system or the file system has no such step (Windows: MoveFileEx cannot exchange).
[[nodiscard]] Result<Exchange> exchange(const fs::path& a, const fs::path& b);

enum class EntryKind { Missing, Directory, Link, File, Other };

// What is at path; a link at its last component is reported as a link, not followed.
[[nodiscard]] Result<EntryKind> entry_kind(const fs::path& path);

// Whether path is a directory, following links; anything unreadable is not.
bool is_directory(const fs::path& path);

// Whether anything is at path, following links.
bool exists(const fs::path& path);

// The target text of the link at path.
[[nodiscard]] Result<std::string> read_link(const fs::path& path);

// Creates a link at path whose target is target, stored as written.
[[nodiscard]] Result<void> create_link(const std::string& target, const fs::path& path);

// The names in a directory (without "." and ".."), in no particular order.
[[nodiscard]] Result<std::vector<std::string>> list_directory(const fs::path& path);

// The bytes an unprivileged user may still write on the file system of path.
[[nodiscard]] Result<std::uint64_t> free_space(const fs::path& path);

// An exclusive lock on a lock file, held until the object goes away. Another process waits
// for it; the system releases it when the holding process dies, however it dies.
class FileLock {
public:
    // Creates the lock file when missing and takes the lock. When another holder has it,
    // calls on_wait once and then blocks until the lock is free.
    [[nodiscard]] static Result<FileLock> acquire(const fs::path& path, const std::function<void()>& on_wait);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();

private:
    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

}  // namespace druvanta::file_system
