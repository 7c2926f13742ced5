#include "windows_setup_launcher.hpp"

#include <windows.h>

#include <shlobj.h>

#include "druvanta/installer_error.hpp"
#include "druvanta/utf16.hpp"

namespace druvanta::windows_shell {

namespace {

std::string last_error_text() { return os_error_text(static_cast<int>(::GetLastError())); }

// Closes a handle when it goes.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

}  // namespace

std::expected<std::filesystem::path, std::string> WindowsSetupLauncher::updates_directory(std::string_view identifier) {
    PWSTR local = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(found)) {
        ::CoTaskMemFree(local);
        return std::unexpected("no local application data folder (HRESULT " + std::to_string(static_cast<long>(found)) + ")");
    }
    std::filesystem::path folder(local);
    ::CoTaskMemFree(local);
    return folder / utf16_from_utf8(identifier) / L"updates";
}

std::expected<void, std::string> WindowsSetupLauncher::start_update(const std::filesystem::path& setup,
                                                                    const std::function<bool()>& verified) {
    // Read access shared, write and delete refused: while this handle lives the file can be read
    // and run but neither changed nor replaced. A link at the name is opened as itself and
    // refused below.
    const HandleCloser held{::CreateFileW(setup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (held.handle == INVALID_HANDLE_VALUE) return std::unexpected("cannot open " + setup.string() + ": " + last_error_text());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(held.handle, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return std::unexpected(setup.string() + " is not a plain file");
    }
    if (!verified()) return std::unexpected(setup.string() + " no longer has its recorded digest");

    std::wstring command_line = L"\"" + setup.wstring() + L"\" /S /UPDATE";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    const std::wstring folder = setup.parent_path().wstring();
    bool started = ::CreateProcessW(setup.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                    flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, folder.c_str(), &startup, &process);
    // A job that allows no breakaway refuses the flag: the setup then starts inside it.
    if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) {
        started = ::CreateProcessW(setup.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                                   folder.c_str(), &startup, &process);
    }
    if (!started) return std::unexpected("cannot start " + setup.string() + ": " + last_error_text());
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace druvanta::windows_shell
