/*
 * Each request is converted to UTF-16 on the calling thread and moved into a new one, so a
 * detached thread never refers to the caller's string; shell failures go unreported.
 */
#include "shell_link_opener.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <thread>

#include "druvanta/utf16.hpp"

namespace druvanta::windows_shell {

namespace {

// Shell calls may start COM servers and show UI: each runs in an apartment of its own thread.
template <typename Work>
std::thread on_own_thread(Work work) {
    return std::thread([work = std::move(work)] {
        const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        work();
        // S_FALSE counts as success and needs its CoUninitialize too; a failed initialisation must
        // not be balanced.
        if (SUCCEEDED(initialised)) ::CoUninitialize();
    });
}

void shell_open(const std::wstring& address) {
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // SEE_MASK_NOASYNC makes the call finish its work before returning, since this thread ends
    // right after it.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = address.c_str();
    execute.nShow = SW_SHOWNORMAL;
    ::ShellExecuteExW(&execute);
}

}  // namespace

void ShellLinkOpener::open_url(const std::string& url) {
    on_own_thread([address = utf16_from_utf8(url)] { shell_open(address); }).detach();
}

void ShellLinkOpener::open_url_and_wait(const std::string& url) {
    on_own_thread([address = utf16_from_utf8(url)] { shell_open(address); }).join();
}

void ShellLinkOpener::reveal_item_in_dir(const std::string& path) {
    on_own_thread([item = utf16_from_utf8(path)] {
        PIDLIST_ABSOLUTE list = ::ILCreateFromPathW(item.c_str());
        // Null when the path yields no item list: no folder opens, and the caller is not told.
        if (list == nullptr) return;
        ::SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
        ::ILFree(list);
    }).detach();
}

}  // namespace druvanta::windows_shell
