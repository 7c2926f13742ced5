/*
 * Plays the runtime's side of an intercepted request. A handler reads the request and its headers
 * from RequestedArgs and gives back a response through put_Response. The request is settled when
 * the handlers have returned or, if one took a deferral, in the callback that Deferral::Complete
 * posts. Settling happens once and writes the answer's status, headers and body to the record.
 * Methods that ask on_thread return RPC_E_WRONG_THREAD when it refuses and change nothing.
 */
#include "requests.hpp"

#include <cwctype>
#include <vector>

#include "runtime.hpp"

namespace druvanta::webview2_standin {

namespace {

// Compares without regard to case, as HTTP header names require. The loop stops at the shorter
// name, so both must end there: Range against Range-X stops at index 5, where b still has a
// hyphen, and is no match.
bool same_name(const std::wstring& a, LPCWSTR b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return i == a.size() && !b[i];
}

}  // namespace

const std::wstring* Headers::find(LPCWSTR name) const {
    if (!name) return nullptr;
    // The map orders its keys by exact case, so its own lookup would miss a name in another case;
    // hence the scan. The result points into the map and is valid only as long as the entry is.
    for (const auto& [key, value] : m_headers) {
        if (same_name(key, name)) return &value;
    }
    return nullptr;
}

HRESULT Headers::GetHeader(LPCWSTR name, LPWSTR* value) {
    if (!Runtime::instance().on_thread("ICoreWebView2HttpRequestHeaders::GetHeader")) return RPC_E_WRONG_THREAD;
    if (!value) return E_POINTER;
    *value = nullptr;
    const std::wstring* found = find(name);
    // Recorded for a missing header too, which the caller sees as ERROR_NOT_FOUND with a null
    // value.
    Record("header-read").text("name", name).flag("present", found != nullptr);
    if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = co_string(*found);
    return S_OK;
}

HRESULT Headers::Contains(LPCWSTR name, BOOL* value) {
    if (!value) return E_POINTER;
    *value = find(name) != nullptr;
    return S_OK;
}

Request::Request(std::wstring uri, std::map<std::wstring, std::wstring> headers)
    : m_uri(std::move(uri)), m_headers(Headers::create(std::move(headers))) {}

HRESULT Request::get_Uri(LPWSTR* uri) {
    if (!uri) return E_POINTER;
    *uri = co_string(m_uri);
    return S_OK;
}

HRESULT Request::get_Method(LPWSTR* method) {
    if (!method) return E_POINTER;
    *method = co_string(L"GET");
    return S_OK;
}

HRESULT Request::get_Content(IStream** content) {
    // The page bridge's requests carry no body; a window that reads one is told so.
    Record("request-content-read");
    // The read is already recorded by now, so a call with a null pointer is noted too.
    if (!content) return E_POINTER;
    *content = nullptr;
    return S_OK;
}

HRESULT Request::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
    if (!headers) return E_POINTER;
    *headers = m_headers.get();
    m_headers->AddRef();
    return S_OK;
}

Response::Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
    : m_content(Ref<IStream>::share(content)), m_status(status), m_reason(reason ? reason : L""),
      m_headers(headers ? headers : L"") {}

HRESULT Response::get_Content(IStream** content) { return m_content.copy_to(content); }

HRESULT Response::put_Content(IStream* content) {
    // The new stream gains its reference before the old one is released, so putting the same
    // stream back cannot destroy it.
    m_content = Ref<IStream>::share(content);
    return S_OK;
}

HRESULT Response::get_StatusCode(int* status) {
    if (!status) return E_POINTER;
    *status = m_status;
    return S_OK;
}

HRESULT Response::put_StatusCode(int status) {
    m_status = status;
    return S_OK;
}

HRESULT Response::get_ReasonPhrase(LPWSTR* reason) {
    if (!reason) return E_POINTER;
    *reason = co_string(m_reason);
    return S_OK;
}

HRESULT Response::put_ReasonPhrase(LPCWSTR reason) {
    m_reason = reason ? reason : L"";
    return S_OK;
}

void Response::describe(Record& record) const {
    std::string body;
    if (m_content) {
        // Reads from the stream's current position to its end in pieces of at most 4096 bytes: a
        // body of 5000 can come as 4096, then 904, then 0, which ends the loop. The position is
        // not put back, so a second call would find an empty body.
        char buffer[4096];
        ULONG read = 0;
        while (SUCCEEDED(m_content->Read(buffer, sizeof(buffer), &read)) && read > 0) body.append(buffer, read);
    }
    record.number("status", m_status).text("reason", m_reason.c_str()).text("headers", m_headers.c_str());
    // With an empty body, hasContent tells an empty stream from none at all.
    record.flag("hasContent", static_cast<bool>(m_content)).text("body", body);
}

HRESULT Deferral::Complete() {
    if (!Runtime::instance().on_thread("ICoreWebView2Deferral::Complete")) return RPC_E_WRONG_THREAD;
    if (m_completed) {
        Record("deferral-completed-twice");
        return E_UNEXPECTED;
    }
    m_completed = true;
    // The callback is posted rather than called here, and moved out of the member; the m_completed
    // check keeps a second call from posting the emptied one.
    Runtime::instance().post(std::move(m_on_complete));
    return S_OK;
}

RequestedArgs::RequestedArgs(std::int64_t id, Request* request, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind)
    : m_id(id), m_request(Ref<Request>::share(request)), m_source_kind(source_kind) {}

HRESULT RequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    if (!request) return E_POINTER;
    *request = m_request.get();
    m_request->AddRef();
    return S_OK;
}

HRESULT RequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) { return m_response.copy_to(response); }

HRESULT RequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    if (!Runtime::instance().on_thread("ICoreWebView2WebResourceRequestedEventArgs::put_Response")) return RPC_E_WRONG_THREAD;
    if (m_finished) {
        // The page has its answer already (or none): the runtime ignores this one.
        Record("response-after-finish").number("id", m_id);
        return E_UNEXPECTED;
    }
    // Until the request is finished a later response replaces an earlier one, and null withdraws
    // it.
    m_response = Ref<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
}

HRESULT RequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
    if (!Runtime::instance().on_thread("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral")) return RPC_E_WRONG_THREAD;
    if (!deferral) return E_POINTER;
    m_deferred = true;
    AddRef();
    *deferral = Deferral::create([this] {
        // Finishing uses the members, so it precedes the Release that may delete them.
        finish();
        Release();
    });
    return S_OK;
}

HRESULT RequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    if (!context) return E_POINTER;
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    return S_OK;
}

HRESULT RequestedArgs::get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) {
    if (!kind) return E_POINTER;
    *kind = m_source_kind;
    return S_OK;
}

void RequestedArgs::handlers_returned() {
    if (!m_deferred) finish();
}

void RequestedArgs::finish() {
    if (m_finished) return;
    // Set before the answer is written; from here on put_Response refuses and a further finish
    // does nothing.
    m_finished = true;
    Record record("response");
    record.number("id", m_id).flag("deferred", m_deferred);
    // Only the runtime's own type can be an answer; anything else is no answer at all.
    if (auto* own = dynamic_cast<Response*>(m_response.get())) {
        own->describe(record);
    } else {
        record.text("error", std::string(m_response ? "a response the runtime did not make" : "no response"));
    }
}

}  // namespace druvanta::webview2_standin
