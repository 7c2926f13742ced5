#pragma once

#include <string>
#include <string_view>

// UTF-8, the text of every interface of this system, and UTF-16, the text of the Windows API.
// The UTF-16 side is a std::wstring of 16-bit code units (what Win32 takes); on systems whose
// wchar_t is wider each element still holds one code unit. Pure functions, any thread.
namespace druvanta {

// The text as UTF-16; every ill-formed UTF-8 sequence becomes U+FFFD.
std::wstring utf16_from_utf8(std::string_view text);

// The code units as UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::wstring_view text);

}  // namespace druvanta
