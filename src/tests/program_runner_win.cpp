/*
 * Starts a child process under a changed HOME, collects what it prints and returns its exit code.
 * The stream handles come first, then the list of handles the child may inherit, then the command
 * line and environment block that CreateProcessW takes. Once the child runs, the parent gives up
 * its own copies of the child's stream handles, reads the pipe to its end and then waits for the
 * process.
 */
#include "program_runner.hpp"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace druvanta::testing {

namespace {

// This process's environment with HOME replaced; a double-null-terminated block.
std::wstring environment_with_home(const std::filesystem::path& home) {
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    // Each entry ends with a null, and an empty entry ends the whole block.
    for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        // Compares five characters without regard to case: "Home=C:\x" is dropped, while
        // "HOMEPATH=\x" stays because its fifth character is P, not the equals sign.
        if (::CompareStringOrdinal(entry, 5, L"HOME=", 5, TRUE) == CSTR_EQUAL) continue;
        block += entry;
        block += L'\0';
    }
    if (own != nullptr) ::FreeEnvironmentStringsW(own);
    block += L"HOME=" + home.native();
    block += L'\0';
    block += L'\0';
    return block;
}

// Owns one handle and closes it at the end of its scope, also when an exception is thrown. Copying
// is disabled because two owners would close the same handle twice.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : m_handle(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    // Overwrites the held handle without closing it, so pass it only from an empty object.
    HANDLE* out() { return &m_handle; }
    void close() {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so neither value is
        // closed. Resetting to null afterwards makes a second close, such as the destructor's, do
        // nothing.
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
        m_handle = nullptr;
    }
private:
    HANDLE m_handle;
};

}  // namespace

ProgramRun run_with_home(const std::filesystem::path& program, const std::string& arguments,
                         const std::filesystem::path& home, const std::filesystem::path& stderr_file) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end, write_end;
    if (!::CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    Handle errors(::CreateFileW(stderr_file.empty() ? L"NUL" : stderr_file.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (errors.get() == INVALID_HANDLE_VALUE || input.get() == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the child's standard streams");
    }

    // Only these three handles reach the child: a pipe end inherited by a second child running
    // at the same time would keep this pipe open after the first child ends.
    HANDLE handles[] = {input.get(), write_end.get(), errors.get()};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // The sizing call above only stores the number of bytes needed. This buffer holds the
    // attribute list and has to outlive its use by CreateProcessW.
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                     nullptr)) {
        throw std::runtime_error("cannot limit the inherited handles");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = attributes;

    std::wstring command_line = L"\"" + program.native() + L"\" ";
    // The first conversion only counts the wide characters; the second fills a string of that
    // size.
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, arguments.data(), static_cast<int>(arguments.size()), nullptr, 0);
    std::wstring tail(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, arguments.data(), static_cast<int>(arguments.size()), tail.data(), wide);
    command_line += tail;
    std::wstring environment = environment_with_home(home);
    PROCESS_INFORMATION created{};
    const BOOL started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
                                          nullptr, &startup.StartupInfo, &created);
    ::DeleteProcThreadAttributeList(attributes);
    if (!started) throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
    Handle process(created.hProcess), thread(created.hThread);
    // While the parent holds a write end, the read loop below would never see the pipe end and
    // would block after the child is gone.
    write_end.close();
    errors.close();
    input.close();

    ProgramRun run{-1, {}};
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(read_end.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) run.out.append(buffer, n);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    run.status = static_cast<int>(code);
    return run;
}

}  // namespace druvanta::testing
