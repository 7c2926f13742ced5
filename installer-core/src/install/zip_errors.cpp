/*
 * Sorts a libzip failure by its code into the installer's archive errors: Io, Unsupported,
 * InvalidPassword, FileNotFound, or Invalid for a code without a case of its own. archive_error
 * does the sorting on an error object that stays the caller's; archive_error_from_code builds a
 * temporary one from two bare numbers and sends it through the same switch.
 */
#include "zip_errors.hpp"

namespace druvanta {

InstallerError archive_error_from_code(int zip_error_code, int system_error) {
    zip_error_t error;
    zip_error_init_with_code(&error, zip_error_code);
    // For a code of the system type, zip_error_init_with_code has just filled in the current
    // errno, which may have changed since the failure; the caller's saved value replaces it.
    if (zip_error_system_type(&error) == ZIP_ET_SYS) error.sys_err = system_error;
    InstallerError result = archive_error(&error);
    zip_error_fini(&error);
    return result;
}

InstallerError archive_error(zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    switch (code) {
    case ZIP_ER_CRC: return InstallerError::archive(ArchiveFailure::Io, "Invalid checksum");
    case ZIP_ER_ZLIB: return InstallerError::archive(ArchiveFailure::Io, "corrupt deflate stream");
    case ZIP_ER_COMPNOTSUPP:
        return InstallerError::archive(ArchiveFailure::Unsupported, "Compression method not supported");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
        return InstallerError::archive(ArchiveFailure::Unsupported, "Password required to decrypt file");
    case ZIP_ER_MULTIDISK:
        return InstallerError::archive(ArchiveFailure::Unsupported, "Support for multi-disk files is not implemented");
    case ZIP_ER_WRONGPASSWD: return InstallerError::archive(ArchiveFailure::InvalidPassword);
    case ZIP_ER_NOENT: return InstallerError::archive(ArchiveFailure::FileNotFound);
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_WRITE:
    case ZIP_ER_OPEN:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TELL:
    case ZIP_ER_MEMORY:
        if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
            return InstallerError::archive(ArchiveFailure::Io, os_error_text(zip_error_code_system(error)));
        }
        return InstallerError::archive(ArchiveFailure::Io, zip_error_strerror(error));
    default:
        break;
    }
    // Malformed archives in the reader's own words, without a system error appended.
    zip_error_t plain;
    zip_error_init_with_code(&plain, code);
    // The text belongs to plain, so it has to be copied into result before zip_error_fini frees
    // it.
    InstallerError result = InstallerError::archive(ArchiveFailure::Invalid, zip_error_strerror(&plain));
    zip_error_fini(&plain);
    return result;
}

}  // namespace druvanta
