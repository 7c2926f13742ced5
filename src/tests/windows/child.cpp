#include "child.hpp"

#include <stdexcept>

namespace druvanta::testing {

DWORD run_and_wait(const std::wstring& program) {
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &created)) {
        throw std::runtime_error("cannot start a test program: error " + std::to_string(::GetLastError()));
    }
    ::WaitForSingleObject(created.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(created.hProcess, &code);
    ::CloseHandle(created.hThread);
    ::CloseHandle(created.hProcess);
    return code;
}

void wait_for_process(long id) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return;
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
}

void wait_for_file(const std::filesystem::path& path) {
    // The CTest time-out bounds this wait.
    while (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(10);
}

}  // namespace druvanta::testing
