/*
 * Starts other programs for the tests and waits for what they do. The free functions block on a
 * process handle or poll for a file every 10 ms. RunningProgram builds an environment block, a
 * pipe and a list of inheritable handles, starts the program with them, and keeps only the process
 * handle, the read end of the pipe and the id. Output is then pulled through read_line, and the
 * destructor ends a program that still runs before it closes both handles.
 */
#include "child.hpp"

#include <stdexcept>
#include <vector>

#include "temp_dir.hpp"

namespace druvanta::testing {

DWORD run_and_wait(const std::wstring& program) {
    // CreateProcessW may write into its command line, so this is a mutable copy; the quotes keep a
    // path with spaces as one argument.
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

std::string read_when_written(const std::filesystem::path& path) {
    // The CTest time-out bounds this wait.
    for (;;) {
        wait_for_file(path);
        std::string text = read_file(path);
        // Empty text counts as not readable yet, so a file that stays empty is waited for without
        // end.
        if (!text.empty()) return text;
        ::Sleep(10);
    }
}

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::wstring& arguments,
                               const std::filesystem::path& home, DWORD flags) {
    std::wstring environment;
    wchar_t* own = ::GetEnvironmentStringsW();
    // The block is a run of NUL-terminated entries closed by an empty one, so each step skips the
    // entry and its NUL.
    for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        // Windows ignores case in variable names, so "Home=x" is dropped too and only the HOME
        // added below remains.
        if (::CompareStringOrdinal(entry, 5, L"HOME=", 5, TRUE) != CSTR_EQUAL) environment += std::wstring(entry) + L'\0';
    }
    ::FreeEnvironmentStringsW(own);
    environment += L"HOME=" + home.native() + L'\0';
    environment += L'\0';

    // Both pipe ends are created inheritable; the read end is then taken out, since it belongs to
    // this process alone.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&m_output, &write_end, &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr);
    // Only these handles reach the program: a pipe end inherited by another program would keep
    // the pipe open.
    HANDLE handles[] = {write_end, nul};
    // The first call has no list to fill and only reports the size needed for one attribute.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    ::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = nul;
    startup.lpAttributeList = attributes;
    std::wstring command_line = L"\"" + program.native() + L"\" " + arguments;
    PROCESS_INFORMATION created{};
    const BOOL started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                          flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                          environment.data(), nullptr, &startup.StartupInfo, &created);
    // Read before the cleanup calls, which may overwrite it. The write end is closed here so that
    // reading ends once the program's own copy is gone.
    const DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    ::CloseHandle(write_end);
    ::CloseHandle(nul);
    if (!started) throw std::runtime_error("cannot start a test program: error " + std::to_string(error));
    ::CloseHandle(created.hThread);
    m_process = created.hProcess;
    m_id = created.dwProcessId;
}

RunningProgram::~RunningProgram() {
    // A zero time-out only asks whether the program has ended. Termination is asynchronous, hence
    // the second wait.
    if (::WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(m_process, 1);
        ::WaitForSingleObject(m_process, INFINITE);
    }
    ::CloseHandle(m_process);
    ::CloseHandle(m_output);
}

std::string RunningProgram::read_line() {
    std::string line;
    char c = 0;
    DWORD n = 0;
    // Reading single bytes leaves whatever follows the "\n" in the pipe for the next call.
    while (::ReadFile(m_output, &c, 1, &n, nullptr) && n == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

DWORD RunningProgram::wait() {
    ::WaitForSingleObject(m_process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    return code;
}

}  // namespace druvanta::testing
