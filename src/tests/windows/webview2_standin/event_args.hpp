/*
 * Carries the facts of an event to its handlers and brings their decisions back. The classes sit
 * on ComObject, so an instance starts with one reference and deletes itself when the last is
 * released. Facts are fixed at construction and read through getters that refuse a null out
 * pointer with E_POINTER. A decision to cancel a navigation is a flag read back through
 * cancelled(), while the outcome of a new-window request is written to the record, either when the
 * handlers have returned or, if one took a deferral, when that deferral completes.
 */
#pragma once

// The arguments the stand-in hands to the window's event handlers.
#include <cstdint>
#include <functional>
#include <string>

#include "com_object.hpp"
#include "interfaces.hpp"
#include "requests.hpp"
#include "runtime.hpp"

namespace druvanta::webview2_standin {

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool user_initiated, std::uint64_t id, bool redirected = false)
        : m_uri(std::move(uri)), m_user_initiated(user_initiated), m_redirected(redirected), m_id(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        if (!uri) return E_POINTER;
        *uri = co_string(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return put(value, m_user_initiated); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return put(value, m_redirected); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return put(value, m_cancel); }
    // Any nonzero value cancels and zero takes it back, so with several handlers the last call
    // decides.
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        m_cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    bool cancelled() const { return m_cancel; }

private:
    static HRESULT put(BOOL* out, bool value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    std::wstring m_uri;
    bool m_user_initiated;
    bool m_redirected;
    std::uint64_t m_id;
    bool m_cancel = false;
};

// The HTTP status of a navigation: not among the binary-interface facts the interfaces are
// generated from, so declared here from the runtime's reference pages (the window's own
// declaration is checked to continue the base's slots).
struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
    // Hides the base's iid, so Interface::iid in ComObject names only this newer interface for a
    // class built on it.
    static constexpr GUID iid = {0xfdf8b738, 0xee1e, 0x4db2, {0xa3, 0x29, 0x8d, 0x7d, 0x7b, 0x74, 0xd7, 0x92}};
    // Callers reach this method by its position in the vtable, so it has to come directly after
    // the inherited slots, and the base must keep its own order.
    virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) = 0;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs2> {
public:
    // The HTTP status stays 0 when the caller has none to give.
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, std::uint64_t id, int http_status = 0)
        : m_success(success), m_status(status), m_id(id), m_http_status(http_status) {}
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
        if (!status) return E_POINTER;
        *status = m_http_status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = m_success;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        if (!status) return E_POINTER;
        *status = m_status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }

protected:
    // The default in ComObject knows only Interface::iid, here that of the newer interface.
    // Without this override a handler asking for the base interface would get E_NOINTERFACE,
    // although the same pointer serves both.
    bool answers(REFIID riid) const override {
        return one_of(riid, {ICoreWebView2NavigationCompletedEventArgs::iid, ICoreWebView2NavigationCompletedEventArgs2::iid});
    }

private:
    bool m_success;
    COREWEBVIEW2_WEB_ERROR_STATUS m_status;
    std::uint64_t m_id;
    int m_http_status;
};

class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(std::uint64_t id) : m_id(id) {}
    // Content is reported as an ordinary page in each case; the class has no way to announce an
    // error page.
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }

private:
    std::uint64_t m_id;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        if (!kind) return E_POINTER;
        *kind = m_kind;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

// A page asking for a window: window.open, a link with a target, a middle click.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::wstring uri, bool user_initiated) : m_uri(std::move(uri)), m_user_initiated(user_initiated) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        if (!uri) return E_POINTER;
        *uri = co_string(m_uri);
        return S_OK;
    }
    // Only whether a view was given matters to the outcome, so the pointer is not kept and no
    // reference is taken. A later call with null clears the flag again.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
        m_new_window = view != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override {
        if (!view) return E_POINTER;
        *view = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        m_handled = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        if (!handled) return E_POINTER;
        *handled = m_handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = m_user_initiated;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        if (!deferral) return E_POINTER;
        m_deferred = true;
        // The callback below captures this as a bare pointer, and the raiser may release its own
        // reference before the deferral completes; this one keeps the arguments alive until then.
        AddRef();
        *deferral = Deferral::create([this] {
            // The report reads members, so it has to come before the Release that may delete them.
            report();
            Release();
        });
        return S_OK;
    }
    // The id is 0 until set here and goes into the report, so it has to be set before the handlers
    // run.
    void set_id(std::int64_t id) { m_id = id; }
    // After the handlers returned: the outcome now unless a deferral holds it.
    void handlers_returned() {
        if (!m_deferred) report();
    }

private:
    // Writes the flags as they stand at this moment, so a handler holding a deferral can still
    // change them until it completes. With handled false and no view given, popupOpened is true;
    // either one alone makes it false.
    void report() {
        Record("new-window").number("id", m_id).text("uri", m_uri.c_str()).flag("handled", m_handled)
            .flag("newWindow", m_new_window).flag("deferred", m_deferred)
            // What the runtime does then: a popup of its own unless handled or given a view.
            .flag("popupOpened", !m_handled && !m_new_window);
    }
    std::wstring m_uri;
    bool m_user_initiated;
    bool m_handled = false;
    bool m_new_window = false;
    bool m_deferred = false;
    std::int64_t m_id = 0;
};

}  // namespace druvanta::webview2_standin
