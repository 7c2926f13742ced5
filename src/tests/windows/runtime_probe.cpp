// Stands in for the runtime in the Windows tests. Writes, to "{program}.report" beside itself,
// every DRUVANTA_ entry of its environment block as given (a doubled name shows twice), the
// DRUVANTA_TEST_INHERITED entry, and "sorted" or "unsorted" for the block's order (names
// compared as Windows does, ordinal and without regard to case). The report
// appears whole (written aside and renamed). When "{program}.grandchild" exists, it then starts
// a copy of itself with the argument --grandchild (which only waits to be terminated) and
// writes "{its id} {the copy's id}" to "{program}.ids" the same way. Then, when
// "{program}.stay" exists, it runs until it is terminated; otherwise it exits with 0.
#include <windows.h>

#include <string>
#include <string_view>

namespace {

std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

std::string utf8(std::wstring_view text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Writes text to path whole: aside, then renamed.
bool write_whole(const std::wstring& path, const std::string& text) {
    const std::wstring partial = path + L".partial";
    const HANDLE out = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(out);
    return ok && ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main() {
    if (std::wstring_view(::GetCommandLineW()).ends_with(L" --grandchild")) ::Sleep(INFINITE);
    wchar_t module[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, module, 32768);
    const std::wstring program(module, length);

    std::string report;
    bool sorted = true;
    // Wine appends variables of its own (WINEDATADIR, ..., SystemDrive) after the block it was
    // given: the order is checked up to the first name of Wine's.
    bool checking = true;
    std::wstring_view previous;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wstring_view(entry).size() + 1) {
        const std::wstring_view text = entry;
        if (text.starts_with(L"WINE")) checking = false;
        if (checking && !previous.empty()) {
            const std::wstring_view a = name_of(previous), b = name_of(text);
            if (::CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_GREATER_THAN) {
                sorted = false;
            }
        }
        previous = text;
        if (text.starts_with(L"DRUVANTA_") || text.starts_with(L"druvanta_")) report += utf8(text) + "\n";
    }
    report += sorted ? "sorted\n" : "unsorted\n";

    ::FreeEnvironmentStringsW(block);
    if (!write_whole(program + L".report", report)) return 2;
    if (exists(program + L".grandchild")) {
        std::wstring command_line = L"\"" + program + L"\" --grandchild";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &created)) {
            return 3;
        }
        ::CloseHandle(created.hThread);
        ::CloseHandle(created.hProcess);
        if (!write_whole(program + L".ids",
                         std::to_string(::GetCurrentProcessId()) + " " + std::to_string(created.dwProcessId))) {
            return 2;
        }
    }
    if (exists(program + L".stay")) ::Sleep(INFINITE);
    return 0;
}
