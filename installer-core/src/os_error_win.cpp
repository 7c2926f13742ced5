#include "os_error.hpp"

#include <windows.h>

#include "druvanta/utf16.hpp"

namespace druvanta::os_error {

namespace {

// The system's text in one language; empty when it has none in that language.
std::wstring message_in(DWORD code, WORD language) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) ::LocalFree(buffer);
    return text;
}

}  // namespace

std::string description(int code) {
    const auto error = static_cast<DWORD>(code);
    // The page reads English; a system without the English texts gives its own language.
    std::wstring text = message_in(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = message_in(error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'\t')) {
        text.pop_back();
    }
    if (text.empty()) return "Unknown error " + std::to_string(error);
    return utf8_from_utf16(text);
}

}  // namespace druvanta::os_error
