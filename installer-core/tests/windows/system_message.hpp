#pragma once

#include <windows.h>

#include <string>

#include "druvanta/utf16.hpp"

namespace druvanta::testing {

// What the system itself says for an error code, asked here independently of the store: US
// English where present, the trailing line break and blanks removed. Wine's texts differ from
// Windows' ("Access denied." against "Access is denied."), so tests compare with this.
inline std::string system_message(DWORD code) {
    for (WORD language : {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)}) {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::wstring message(text != nullptr ? text : L"", length);
        if (text != nullptr) ::LocalFree(text);
        while (!message.empty() && std::wstring_view(L"\r\n \t").find(message.back()) != std::wstring_view::npos) {
            message.pop_back();
        }
        if (!message.empty()) return utf8_from_utf16(message);
    }
    return {};
}

// The page's text of an I/O error with that code.
inline std::string io_error_message(DWORD code) {
    return "io error: " + system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace druvanta::testing
