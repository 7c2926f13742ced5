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
void on_own_thread(Work work) {
    std::thread([work = std::move(work)] {
        const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        work();
        if (SUCCEEDED(initialised)) ::CoUninitialize();
    }).detach();
}

}  // namespace

void ShellLinkOpener::open_url(const std::string& url) {
    on_own_thread([address = utf16_from_utf8(url)] {
        SHELLEXECUTEINFOW execute{};
        execute.cbSize = sizeof execute;
        execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        execute.lpVerb = L"open";
        execute.lpFile = address.c_str();
        execute.nShow = SW_SHOWNORMAL;
        ::ShellExecuteExW(&execute);
    });
}

void ShellLinkOpener::reveal_item_in_dir(const std::string& path) {
    on_own_thread([item = utf16_from_utf8(path)] {
        PIDLIST_ABSOLUTE list = ::ILCreateFromPathW(item.c_str());
        if (list == nullptr) return;
        ::SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
        ::ILFree(list);
    });
}

}  // namespace druvanta::windows_shell
