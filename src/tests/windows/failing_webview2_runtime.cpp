// A WebView2 runtime that never starts, for the window's start-up tests: its entry (the one the
// loader calls in EmbeddedBrowserWebView.dll) fails with the error code that the test puts in
// DRUVANTA_FAILING_RUNTIME, "now:0x80070005" at once, or "later:0x8007000E" through the
// completion handler on the caller's message loop, as the runtime answers.
#include <windows.h>

#include <cwchar>
#include <string>

#include "webview2_interfaces.hpp"

namespace {

using druvanta::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* g_handler = nullptr;
HRESULT g_error = S_OK;

void CALLBACK answer_later(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    g_handler->Invoke(g_error, nullptr);
    g_handler->Release();
    g_handler = nullptr;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, const wchar_t*, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    wchar_t setting[64] = L"";
    ::GetEnvironmentVariableW(L"DRUVANTA_FAILING_RUNTIME", setting, 64);
    const std::wstring text(setting);
    const std::size_t colon = text.find(L':');
    if (colon == std::wstring::npos) return E_UNEXPECTED;
    const auto error = static_cast<HRESULT>(std::wcstoul(text.c_str() + colon + 1, nullptr, 16));
    if (text.substr(0, colon) == L"now") return error;
    g_error = error;
    g_handler = handler;
    g_handler->AddRef();
    ::SetTimer(nullptr, 0, 0, &answer_later);
    return S_OK;
}
