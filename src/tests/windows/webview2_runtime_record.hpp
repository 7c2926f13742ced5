#pragma once

// What the Edge updater records for a per-user WebView2 runtime, written by a test into the
// prefix's registry (32-bit view) and taken away again, so that the prefix stays without a
// runtime for the other tests. Tests that use it hold the druvanta-webview2-runtime lock.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace druvanta::testing {

inline constexpr wchar_t kWebView2RuntimeId[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline const std::wstring kWebView2Clients = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kWebView2RuntimeId;
inline const std::wstring kWebView2ClientState =
    std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + kWebView2RuntimeId;

inline bool registry_key_exists(HKEY root, const std::wstring& key, REGSAM view = KEY_WOW64_32KEY) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return false;
    ::RegCloseKey(opened);
    return true;
}

// Whether the prefix records a runtime anywhere the loader looks.
inline bool any_webview2_runtime_recorded() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (registry_key_exists(root, kWebView2Clients) || registry_key_exists(root, kWebView2ClientState)) return true;
    }
    return false;
}

// The version "pv" and the folder "EBWebView" whose EBWebView\x64\EmbeddedBrowserWebView.dll the
// loader takes.
class PerUserWebView2Record {
public:
    PerUserWebView2Record(const std::wstring& version, const std::wstring& folder) {
        set(kWebView2Clients, L"pv", version);
        set(kWebView2ClientState, L"EBWebView", folder);
    }
    ~PerUserWebView2Record() {
        ::RegDeleteKeyExW(HKEY_CURRENT_USER, kWebView2Clients.c_str(), KEY_WOW64_32KEY, 0);
        ::RegDeleteKeyExW(HKEY_CURRENT_USER, kWebView2ClientState.c_str(), KEY_WOW64_32KEY, 0);
    }
    PerUserWebView2Record(const PerUserWebView2Record&) = delete;
    PerUserWebView2Record& operator=(const PerUserWebView2Record&) = delete;

private:
    static void set(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
        HKEY created = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        ::RegCloseKey(created);
    }
};

}  // namespace druvanta::testing
