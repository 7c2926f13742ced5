#pragma once

// The small COM objects the window hands to the WebView2 runtime (completion and event handlers)
// and a wait for an asynchronous answer on this thread's message loop. MinGW has no WRL
// implements.h, so these stand where RuntimeClass and Callback would. Main thread (the STA).

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include <wrl/client.h>

#include "webview2_interfaces.hpp"

namespace druvanta::webview2 {

using Microsoft::WRL::ComPtr;

// One interface of our own, reference counted, answering QueryInterface for IUnknown and the
// interface's identifier. Deletes itself when the last reference goes.
template <typename Interface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> m_references{1};
};

template <typename Interface, typename Signature>
class Callback;

// A handler whose Invoke calls a function with the runtime's arguments.
template <typename Interface, typename... Arguments>
class Callback<Interface, HRESULT(Arguments...)> final : public ComObject<Interface> {
public:
    explicit Callback(std::function<HRESULT(Arguments...)> function) : m_function(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return m_function(arguments...); }

private:
    std::function<HRESULT(Arguments...)> m_function;
};

template <typename Member>
struct InvokeSignature;
template <typename Interface, typename... Arguments>
struct InvokeSignature<HRESULT (Interface::*)(Arguments...)> {
    using type = HRESULT(Arguments...);
};

// A handler of type Interface (one of the runtime's *Handler interfaces) over function.
template <typename Interface, typename Function>
ComPtr<Interface> callback(Function&& function) {
    using Signature = typename InvokeSignature<decltype(&Interface::Invoke)>::type;
    ComPtr<Interface> handler;
    handler.Attach(new Callback<Interface, Signature>(std::forward<Function>(function)));
    return handler;
}

// Dispatches this thread's messages until done() holds: the runtime answers its asynchronous
// calls through them. False when WM_QUIT came first (it is posted again for the outer loop).
template <typename Done>
bool pump_messages_until(Done done) {
    MSG message;
    while (!done()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got == -1) return false;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return true;
}

// A string the runtime allocated with CoTaskMemAlloc, taken over and freed.
inline std::wstring take_string(LPWSTR text) {
    std::wstring value = text != nullptr ? std::wstring(text) : std::wstring();
    ::CoTaskMemFree(text);
    return value;
}

// A copy the runtime frees with CoTaskMemFree; nullptr when there is no memory.
inline LPWSTR allocated_copy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

}  // namespace druvanta::webview2
