#pragma once

#include <zip.h>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// The Archive error for a failure that libzip reports, in the ZIP reader's three forms.
InstallerError archive_error(zip_error_t* error);
InstallerError archive_error_from_code(int zip_error_code, int system_error);

// A file-system failure (an Io error) in the ZIP reader's i/o form.
inline InstallerError archive_io(const InstallerError& io) {
    return InstallerError::archive(ArchiveFailure::Io, io.message().substr(std::string_view("io error: ").size()));
}

// The Archive error in the invalid-archive form for one of the extraction rules.
inline InstallerError invalid_archive(std::string detail) {
    return InstallerError::archive(ArchiveFailure::Invalid, std::move(detail));
}

}  // namespace druvanta
