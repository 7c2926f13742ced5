#pragma once

// A directory that an unpack writes below. Every path handed to it is relative to it, and no
// step of one, at any component, passes through a link or leaves the directory: what an
// archive made a link can never lead a later step outside. Linux resolves each path with
// openat2 (RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS), or, on a kernel without it, one
// component at a time without following links; Windows opens each component as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and refuses a reparse point, holding the components open
// while the step runs so that none is swapped for a link meanwhile. A link met on the way fails
// the step with the system's "too many levels of links" error. One thread at a time; failures
// are the Io error with the system's text, as in file_system.hpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "druvanta/installer_error.hpp"
#include "file_system.hpp"

namespace druvanta {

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

private:
    struct Native;
    explicit ConfinedDirectory(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

}  // namespace druvanta
