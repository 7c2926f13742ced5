#include "environment.hpp"

#include <windows.h>

#include "druvanta/utf16.hpp"

namespace druvanta::environment {

std::optional<std::string> variable(std::string_view name) {
    const std::wstring wide_name = utf16_from_utf8(name);
    // The wide API: the narrow one would hand back the value in the ANSI code page.
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // defined and empty
        }
        if (length < value.size()) {
            value.resize(length);
            return utf8_from_utf16(value);
        }
        value.resize(length);  // length counts the terminating null here
    }
}

}  // namespace druvanta::environment
