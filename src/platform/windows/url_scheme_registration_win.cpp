// The setup hook on Windows: the four values of the URL scheme under the current user's
// Software\Classes, which Windows reads when a "druvanta:" link is opened.
#include "url_scheme_registration.hpp"

#include <windows.h>

#include "druvanta/installer_error.hpp"
#include "druvanta/utf16.hpp"
#include "executable_path.hpp"

namespace druvanta {

namespace {

struct RegistryValue {
    std::wstring key;   // under HKEY_CURRENT_USER
    std::wstring name;  // empty: the key's default value
    std::wstring data;
};

std::string write_failure(const std::wstring& key, LSTATUS status) {
    return "cannot write HKEY_CURRENT_USER\\" + utf8_from_utf16(key) + ": " + os_error_text(static_cast<int>(status));
}

// Writes one string value, creating its key when missing; the key is closed on every path.
std::expected<void, std::string> write_value(const RegistryValue& value) {
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, value.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(write_failure(value.key, status));
    const auto bytes = static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t));
    status = ::RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.data.c_str()), bytes);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::unexpected(write_failure(value.key, status));
    return {};
}

}  // namespace

std::expected<void, std::string> register_url_scheme(const AppSettings& settings) {
    const auto exe = windows::running_executable_path();
    if (!exe) return std::unexpected(exe.error());
    const std::wstring scheme_key = L"Software\\Classes\\" + utf16_from_utf8(settings.url_scheme);
    const RegistryValue values[] = {
        {scheme_key, L"", L"URL:" + utf16_from_utf8(settings.identifier) + L" protocol"},
        {scheme_key, L"URL Protocol", L""},
        {scheme_key + L"\\DefaultIcon", L"", *exe + L",0"},
        {scheme_key + L"\\shell\\open\\command", L"", L"\"" + *exe + L"\" \"%1\""},
    };
    // In this order, stopping at the first failure: what was written before it stays.
    for (const RegistryValue& value : values) {
        if (auto written = write_value(value); !written) return written;
    }
    return {};
}

}  // namespace druvanta
