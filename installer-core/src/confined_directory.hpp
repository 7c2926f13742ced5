#pragma once

// A directory that the store works below: the install root, or an unpack's destination. Every path handed to it is relative to it, and no
// step of one, at any component, passes through a link or leaves the directory: what an
// archive made a link can never lead a later step outside. Linux resolves each path with
// openat2 (RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS), or, on a kernel without it, one
// component at a time without following links; Windows opens each component as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and refuses a reparse point, holding the components open
// while the step runs so that none is swapped for a link meanwhile. A link met on the way fails
// the step with the system's "too many levels of links" error. On POSIX the directory itself is
// held open from the moment it is opened, so it stays the same directory whatever is later
// renamed or linked in at its name. One thread at a time; failures are the Io error with the
// system's text, as in file_system.hpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"
#include "file_system.hpp"

namespace druvanta {

// What tells one file or directory from another while it exists: its file system and its
// number there. The same identity at a name means the same entry, whatever was renamed.
struct EntryIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const EntryIdentity&) const = default;
};

class ConfinedDirectory {
public:
    // How paths below are resolved: by the kernel where it can, or one component at a time,
    // which is what runs where it cannot (tests choose it to check it). Windows always walks.
    enum class Resolution { Kernel, Walk };

    // Opens an existing directory (named as the system resolves it).
    [[nodiscard]] static Result<ConfinedDirectory> open(const std::filesystem::path& directory,
                                                        Resolution resolution = Resolution::Kernel);
    ConfinedDirectory(ConfinedDirectory&&) noexcept;
    ConfinedDirectory& operator=(ConfinedDirectory&&) noexcept;
    ~ConfinedDirectory();

    // What is at relative; a link at its last component is reported as a link.
    [[nodiscard]] Result<file_system::EntryKind> entry_kind(const std::filesystem::path& relative);
    // Creates one new directory; anything already at the name is an error.
    [[nodiscard]] Result<void> create_new_directory(const std::filesystem::path& relative);
    // As OutputFile::create_fresh: none when anything is at the name.
    [[nodiscard]] Result<std::optional<file_system::OutputFile>> create_fresh(const std::filesystem::path& relative,
                                                                              file_system::FileMode mode,
                                                                              file_system::ModeAtCreation masked);
    // As OutputFile::create_new: a file or link at the name is removed first.
    [[nodiscard]] Result<file_system::OutputFile> create_new(const std::filesystem::path& relative,
                                                             file_system::FileMode mode);
    // Sets the mode of the file at relative; a link there is an error, never followed.
    [[nodiscard]] Result<void> set_mode(const std::filesystem::path& relative, file_system::FileMode mode);
    // Creates a link at relative whose target is target, stored as written.
    [[nodiscard]] Result<void> create_link(const std::string& target, const std::filesystem::path& relative);
    // The target text of the link at relative.
    [[nodiscard]] Result<std::string> read_link(const std::filesystem::path& relative);
    // The whole content of the regular file at relative when it holds at most limit bytes; none
    // for anything else (a link, a directory, a FIFO: never waited on).
    std::optional<std::string> read_small_regular_file(const std::filesystem::path& relative, std::size_t limit);
    // Deletes the file or link at relative; a missing one is success.
    [[nodiscard]] Result<void> remove_file(const std::filesystem::path& relative);
    // Deletes relative with everything below it, links as links; a missing one is success.
    [[nodiscard]] Result<void> remove_tree(const std::filesystem::path& relative);

    // Opens the directory at relative, its last component no link either, as a confined
    // directory of its own that keeps to that directory from now on.
    [[nodiscard]] Result<ConfinedDirectory> open_directory(const std::filesystem::path& relative);
    // The names in the directory at relative (this one when empty), without "." and "..".
    [[nodiscard]] Result<std::vector<std::string>> list_directory(const std::filesystem::path& relative);
    // Deletes the directory at relative when it is empty; a missing or non-empty one stays,
    // without an error.
    [[nodiscard]] Result<void> remove_empty_directory(const std::filesystem::path& relative);
    // Renames from over to, both below this directory; a link at from is moved as a link.
    [[nodiscard]] Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // As file_system::exchange, for two entries below this directory.
    [[nodiscard]] Result<file_system::Exchange> exchange(const std::filesystem::path& a, const std::filesystem::path& b);
    // Opens the regular file at relative for reading; a link there is an error, never followed.
    [[nodiscard]] Result<file_system::InputFile> open_input(const std::filesystem::path& relative);
    // The identity of what is at relative (a link as itself), or of this directory when empty.
    [[nodiscard]] Result<EntryIdentity> identity(const std::filesystem::path& relative = {});

    // Built on the steps above, the same on every system (confined_directory.cpp):

    // Creates relative with every missing directory on the way; an existing directory is fine.
    // Answers the directories it created, outermost first.
    [[nodiscard]] Result<std::vector<std::filesystem::path>> create_directories(const std::filesystem::path& relative);
    // As file_system::replace_file_atomically, for a file below this directory.
    [[nodiscard]] Result<void> replace_file_atomically(const std::filesystem::path& relative, std::string_view bytes,
                                                       std::string_view temporary_suffix);
    // As file_system::copy_over_running_executable, for two files below this directory.
    [[nodiscard]] Result<void> copy_over_running_executable(const std::filesystem::path& source,
                                                            const std::filesystem::path& dest);

private:
    struct Native;
    explicit ConfinedDirectory(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

}  // namespace druvanta
