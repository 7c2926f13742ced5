// Reads a dialog as a person sees it, and presses one of its buttons:
//   dialog-probe TITLE [BUTTON]
// finds the visible top-level window whose title starts with TITLE (a wizard names its page after
// it) and prints one JSON line: found, and for each
// visible control inside it (in the window system's order) its class, text and, for buttons,
// whether it is checked. With BUTTON, posts a click to the visible button of that text (its
// "&" accelerator marks left out) and says whether there was one. Exits 1 when the window or
// the button is not there.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Control {
    HWND window;
    std::wstring kind;
    std::wstring text;
    bool checked;
};

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return name;
}

std::wstring without_accelerators(std::wstring text) {
    std::wstring plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK visit_top(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (::IsWindowVisible(window) && text_of(window).starts_with(search->title)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK visit_child(HWND window, LPARAM parameter) {
    if (!::IsWindowVisible(window)) return TRUE;
    const std::wstring kind = class_of(window);
    const bool checked = kind == L"Button" && ::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
    reinterpret_cast<std::vector<Control>*>(parameter)->push_back({window, kind, text_of(window), checked});
    return TRUE;
}

void print_json_string(const std::wstring& text) {
    std::string out = "\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    std::fputs(out.c_str(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) return std::fprintf(stderr, "usage: dialog-probe TITLE [BUTTON]\n"), 2;
    Search search{argv[1]};
    ::EnumWindows(visit_top, reinterpret_cast<LPARAM>(&search));
    std::vector<Control> controls;
    if (search.found) ::EnumChildWindows(search.found, visit_child, reinterpret_cast<LPARAM>(&controls));
    HWND pressed = nullptr;
    if (argc == 3) {
        for (const Control& control : controls) {
            if (control.kind == L"Button" && without_accelerators(control.text) == argv[2] &&
                ::IsWindowEnabled(control.window)) {
                pressed = control.window;
                break;
            }
        }
        if (pressed) ::PostMessageW(pressed, BM_CLICK, 0, 0);
    }
    std::printf("{\"found\":%s,\"pressed\":%s,\"controls\":[", search.found ? "true" : "false",
                pressed ? "true" : "false");
    for (std::size_t i = 0; i < controls.size(); ++i) {
        std::printf("%s{\"class\":", i ? "," : "");
        print_json_string(controls[i].kind);
        std::printf(",\"text\":");
        print_json_string(controls[i].text);
        std::printf(",\"checked\":%s}", controls[i].checked ? "true" : "false");
    }
    std::printf("]}\n");
    return search.found && (argc == 2 || pressed) ? 0 : 1;
}
