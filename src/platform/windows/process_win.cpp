// ChildProcess on Windows: CreateProcessW with a Unicode environment block, in a job object of
// its own that ends the child and everything it started when the job closes
// (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE): when the record is dropped and when this process ends
// however it ends. Stop terminates the job with exit code 1 and waits for the child without a
// time limit; a child found ended has what it left in the job ended too.
#include "child_process.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "druvanta/installer_error.hpp"
#include "druvanta/utf16.hpp"

namespace druvanta {

struct ChildProcess::Native {
    HANDLE job;
    HANDLE process;
    HANDLE thread;
    DWORD id;
    // Once it has ended and been waited for, nothing is sent to it again.
    bool ended = false;

    Native(HANDLE j, HANDLE p, HANDLE t, DWORD i) : job(j), process(p), thread(t), id(i) {}
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    // Closing the job's only handle ends whatever still runs in it.
    ~Native() {
        ::CloseHandle(thread);
        ::CloseHandle(process);
        ::CloseHandle(job);
    }
};

namespace {

// The name of an entry "NAME=value". Entries of the hidden per-drive directories ("=C:=C:\x")
// begin with '=', which belongs to their name.
std::wstring_view entry_name(std::wstring_view entry) {
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// Windows compares environment names without regard to case, in ordinal (not locale) order,
// and expects the block sorted that way.
int compare_names(std::wstring_view a, std::wstring_view b) {
    const int result = ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
    return result - CSTR_EQUAL;
}

std::vector<std::wstring> own_environment() {
    std::vector<std::wstring> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += entries.back().size() + 1) entries.emplace_back(entry);
    ::FreeEnvironmentStringsW(block);
    return entries;
}

// The caller's environment without the variables that the additions name, then the additions,
// sorted as Windows expects; a double-null-terminated block.
std::wstring environment_block(const std::vector<EnvVariable>& additions) {
    std::vector<std::wstring> entries;
    for (std::wstring& entry : own_environment()) {
        const std::wstring_view name = entry_name(entry);
        const bool replaced = std::any_of(additions.begin(), additions.end(), [name](const EnvVariable& a) {
            return compare_names(name, utf16_from_utf8(a.name)) == 0;
        });
        if (!replaced) entries.push_back(std::move(entry));
    }
    for (const EnvVariable& addition : additions) entries.push_back(utf16_from_utf8(addition.name + "=" + addition.value));
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return compare_names(entry_name(a), entry_name(b)) < 0;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// Inheritable copies of the caller's standard handles: the child gets these three and no other
// handle of the caller. Closed when dropped.
class StandardHandles {
public:
    StandardHandles() {
        const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            const HANDLE own = ::GetStdHandle(which[i]);
            if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
            HANDLE copy = nullptr;
            if (::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
                m_handles[i] = copy;
                m_list.push_back(copy);
            }
        }
    }
    ~StandardHandles() {
        for (HANDLE h : m_list) ::CloseHandle(h);
    }
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;

    HANDLE at(int index) const { return m_handles[index]; }
    std::vector<HANDLE>& list() { return m_list; }

private:
    HANDLE m_handles[3] = {nullptr, nullptr, nullptr};
    std::vector<HANDLE> m_list;
};

// A thread attribute list that limits inheritance to the given handles; released when dropped.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE>& handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        m_list = list;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            m_error = ::GetLastError();
        }
    }
    ~InheritOnly() {
        if (m_list != nullptr) ::DeleteProcThreadAttributeList(m_list);
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    // ERROR_SUCCESS when the list is ready.
    DWORD error() const { return m_list == nullptr ? ::GetLastError() : m_error; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    std::vector<char> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    DWORD m_error = ERROR_SUCCESS;
};

std::string error_text(DWORD code) { return os_error_text(static_cast<int>(code)); }

// A job that ends every process in it when its last handle closes. Its handle is never
// inherited: a child holding it would keep its own job open.
HANDLE kill_on_close_job() {
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        ::SetLastError(error);
        return nullptr;
    }
    return job;
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const std::filesystem::path& program,
                                                             const std::vector<EnvVariable>& additions) {
    std::wstring environment = environment_block(additions);
    // The program's own path as its one command-line word: no arguments. Quoted, since a path
    // may hold blanks; a path holds no double quote.
    std::wstring command_line = L"\"" + program.native() + L"\"";

    StandardHandles standard;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    std::optional<InheritOnly> inherit_only;
    const bool inherit = !standard.list().empty();
    if (inherit) {
        inherit_only.emplace(standard.list());
        if (inherit_only->error() != ERROR_SUCCESS) return std::unexpected(error_text(inherit_only->error()));
        startup.lpAttributeList = inherit_only->get();
        // Needed for the attribute list only; it changes nothing about the new process.
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = standard.at(0);
        startup.StartupInfo.hStdOutput = standard.at(1);
        startup.StartupInfo.hStdError = standard.at(2);
    }

    const HANDLE job = kill_on_close_job();
    if (job == nullptr) return std::unexpected(error_text(::GetLastError()));
    // Suspended until it is in the job, so that nothing it starts can escape the job.
    flags |= CREATE_SUSPENDED;
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherit, flags, environment.data(),
                          nullptr, &startup.StartupInfo, &created)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        return std::unexpected(error_text(error));
    }
    auto native = std::make_unique<Native>(job, created.hProcess, created.hThread, created.dwProcessId);
    if (!::AssignProcessToJobObject(job, created.hProcess)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(created.hProcess, 1);
        ::WaitForSingleObject(created.hProcess, INFINITE);
        return std::unexpected(error_text(error));
    }
    ::ResumeThread(created.hThread);
    return ChildProcess(std::move(native));
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

long ChildProcess::id() const { return static_cast<long>(m_native->id); }

bool ChildProcess::has_ended() {
    if (m_native->ended) return true;
    DWORD code = 0;
    // STILL_ACTIVE (259) is also a code a process may exit with: the wait settles it.
    if (::GetExitCodeProcess(m_native->process, &code) &&
        (code != STILL_ACTIVE || ::WaitForSingleObject(m_native->process, 0) == WAIT_OBJECT_0)) {
        m_native->ended = true;
        // What it left running in its job ends with it.
        ::TerminateJobObject(m_native->job, 1);
    }
    return m_native->ended;
}

void ChildProcess::terminate_and_wait() {
    if (m_native->ended) return;
    // The whole job: the runtime and whatever it started. ERROR_ACCESS_DENIED on a process that
    // has already ended counts as done; other errors of the termination are ignored, and the
    // wait follows either way.
    ::TerminateJobObject(m_native->job, 1);
    ::TerminateProcess(m_native->process, 1);
    ::WaitForSingleObject(m_native->process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(m_native->process, &code);
    m_native->ended = true;
}

}  // namespace druvanta
