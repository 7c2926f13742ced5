#pragma once

// A request of the page as the runtime hands it to WebResourceRequested handlers: its headers,
// the answer the window makes through the environment, and the deferral that holds the request
// open until the window completes it (on any later turn of the loop).
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "com_object.hpp"
#include "interfaces.hpp"

namespace druvanta::webview2_standin {

class Headers final : public ComObject<ICoreWebView2HttpRequestHeaders> {
public:
    static Headers* create(std::map<std::wstring, std::wstring> headers) { return new Headers(std::move(headers)); }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;

private:
    explicit Headers(std::map<std::wstring, std::wstring> headers) : m_headers(std::move(headers)) {}
    const std::wstring* find(LPCWSTR name) const;
    std::map<std::wstring, std::wstring> m_headers;
};

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
public:
    static Request* create(std::wstring uri, std::map<std::wstring, std::wstring> headers) {
        return new Request(std::move(uri), std::move(headers));
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

private:
    Request(std::wstring uri, std::map<std::wstring, std::wstring> headers);
    std::wstring m_uri;
    Ref<Headers> m_headers;
};

class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
public:
    static Response* create(IStream* content, int status, LPCWSTR reason, LPCWSTR headers) {
        return new Response(content, status, reason, headers);
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;
    // status, reason, headers and the body read from the stream's current position.
    void describe(class Record& record) const;

private:
    Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers);
    Ref<IStream> m_content;
    int m_status;
    std::wstring m_reason;
    std::wstring m_headers;
};

// Held open by GetDeferral; Complete finishes the owner on a later turn of the loop.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
public:
    static Deferral* create(std::function<void()> on_complete) { return new Deferral(std::move(on_complete)); }
    HRESULT STDMETHODCALLTYPE Complete() override;

private:
    explicit Deferral(std::function<void()> on_complete) : m_on_complete(std::move(on_complete)) {}
    std::function<void()> m_on_complete;
    bool m_completed = false;
};

class RequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs2> {
public:
    // id names the request in the record; source_kind is what the request came from.
    static RequestedArgs* create(std::int64_t id, Request* request, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind) {
        return new RequestedArgs(id, request, source_kind);
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
    HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) override;
    // After the handlers returned: finishes now unless a deferral holds the request open.
    void handlers_returned();

protected:
    bool answers(REFIID riid) const override {
        return one_of(riid, {ICoreWebView2WebResourceRequestedEventArgs::iid, ICoreWebView2WebResourceRequestedEventArgs2::iid});
    }

private:
    RequestedArgs(std::int64_t id, Request* request, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind);
    void finish();
    std::int64_t m_id;
    Ref<Request> m_request;
    Ref<ICoreWebView2WebResourceResponse> m_response;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS m_source_kind;
    bool m_deferred = false;
    bool m_finished = false;
};

}  // namespace druvanta::webview2_standin
