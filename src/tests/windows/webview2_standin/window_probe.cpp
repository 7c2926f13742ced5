// Reports the program's top-level windows of one title as the window system sees them, and asks
// the first to take a size (which its WM_GETMINMAXINFO may refuse):
//   window-probe TITLE [WIDTH HEIGHT]
// prints one JSON line: count, and for the first window its rectangle, client size, DPI, styles
// and whether it is minimized.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

struct Search {
    const wchar_t* title;
    HWND first = nullptr;
    int count = 0;
};

BOOL CALLBACK visit(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    if (::IsWindowVisible(window) && std::wcscmp(text, search->title) == 0) {
        if (!search->first) search->first = window;
        ++search->count;
    }
    return TRUE;
}

unsigned dpi_of(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    const auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return get ? get(window) : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 4) return std::fprintf(stderr, "usage: window-probe TITLE [WIDTH HEIGHT]\n"), 2;
    Search search{argv[1]};
    ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    if (search.first && argc == 4) {
        ::SetWindowPos(search.first, nullptr, 0, 0, _wtoi(argv[2]), _wtoi(argv[3]), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT window{}, client{};
    if (search.first) {
        ::GetWindowRect(search.first, &window);
        ::GetClientRect(search.first, &client);
    }
    const LONG_PTR style = search.first ? ::GetWindowLongPtrW(search.first, GWL_STYLE) : 0;
    std::printf("{\"count\":%d,\"left\":%ld,\"top\":%ld,\"right\":%ld,\"bottom\":%ld,\"clientWidth\":%ld,"
                "\"clientHeight\":%ld,\"dpi\":%u,\"thickFrame\":%s,\"caption\":%s,\"minimized\":%s}\n",
                search.count, window.left, window.top, window.right, window.bottom, client.right, client.bottom,
                search.first ? dpi_of(search.first) : 0, (style & WS_THICKFRAME) ? "true" : "false",
                (style & WS_CAPTION) == WS_CAPTION ? "true" : "false",
                search.first && ::IsIconic(search.first) ? "true" : "false");
    return search.first ? 0 : 1;
}
