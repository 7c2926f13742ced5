/*
 * Plays the part of a browser view without a browser: calls from the window are answered from
 * stored state and many are written to the record, while the play methods raise events at the
 * registered handlers. Navigate, NavigateToString and Reload only queue their work; navigate_now
 * then follows the outcomes set by set_load_outcome and ends in complete, which may hold back the
 * last event until complete_held_navigation. A played request must pass the origin check and the
 * filters before a handler sees it. Outcomes are shared by all views, while handlers, filters and
 * the current address belong to one.
 */
#include "view.hpp"

#include <windows.h>

#include "environment.hpp"
#include "event_args.hpp"
#include "requests.hpp"
#include "runtime.hpp"

namespace druvanta::webview2_standin {

namespace {

// The runtime's wildcard: '*' stands for any run of characters, the rest matches as it is.
bool wildcard_match(const wchar_t* pattern, const wchar_t* text) {
    // The pattern must cover the whole text, so its end matches only the end of the text.
    if (!*pattern) return !*text;
    // The star either stands for nothing or takes one character and tries again. For "a*c" and
    // "abc" it first compares "c" with "bc", fails, takes the "b" and then matches. The test of
    // *text ends the recursion when the text runs out.
    if (*pattern == L'*') return wildcard_match(pattern + 1, text) || (*text && wildcard_match(pattern, text + 1));
    return *text && *pattern == *text && wildcard_match(pattern + 1, text + 1);
}

// Handler must be the interface registered for this event, since the cast from IUnknown is not
// checked. The event is recorded even with no handlers, and what Invoke returns is ignored.
template <typename Handler, typename Args>
void fire(const Handlers& handlers, const char* event, View* view, Args* args) {
    Record("raised").text("name", std::string(event)).number("handlers", static_cast<std::int64_t>(handlers.of(event).size()));
    // The loop runs over the list that of returns by value, so a handler may add or remove
    // handlers while it runs; the change counts from the next event.
    for (const auto& handler : handlers.of(event)) static_cast<Handler*>(handler.get())->Invoke(view, args);
}

}  // namespace

HRESULT Settings::get(const char* name, bool initial, BOOL* value) {
    if (!value) return E_POINTER;
    // Until put stores a value under this name, the caller's initial value is the answer.
    const auto it = m_values.find(name);
    *value = it == m_values.end() ? initial : it->second;
    return S_OK;
}

HRESULT Settings::put(const char* name, BOOL value) {
    // The setting's name stands in for the method name in the wrong-thread record, and nothing is
    // stored in that case.
    if (!Runtime::instance().on_thread(name)) return RPC_E_WRONG_THREAD;
    // A BOOL may be any non-zero number; the comparison reduces it to true or false.
    m_values[name] = value != FALSE;
    Record("setting").text("name", std::string(name)).flag("value", value != FALSE);
    return S_OK;
}

HRESULT Handlers::add(const char* event, IUnknown* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    // Tokens count up and are not reused after a removal. A handler added twice gets two entries
    // with separate tokens and is called twice for each event.
    token->value = m_next++;
    m_lists[event].emplace_back(token->value, Ref<IUnknown>::share(handler));
    Record("handler-added").text("name", std::string(event));
    return S_OK;
}

HRESULT Handlers::remove(const char* event, EventRegistrationToken token) {
    auto& list = m_lists[event];
    // A token that is not in the list removes nothing; the call still succeeds and is recorded.
    std::erase_if(list, [&](const auto& entry) { return entry.first == token.value; });
    Record("handler-removed").text("name", std::string(event));
    return S_OK;
}

std::vector<Ref<IUnknown>> Handlers::of(const char* event) const {
    std::vector<Ref<IUnknown>> found;
    // Uses find because operator[] would insert an empty list and cannot be called on a const map.
    // An event nobody registered for gives an empty vector.
    if (const auto it = m_lists.find(event); it != m_lists.end()) {
        for (const auto& entry : it->second) found.push_back(entry.second);
    }
    return found;
}

View::View(Environment* environment)
    : m_environment(Ref<Environment>::share(environment)), m_settings(Settings::create()) {}

// One pointer can serve for all these versions, because each ICoreWebView2 interface derives from
// the one before it.
bool View::answers(REFIID riid) const {
    return one_of(riid, {ICoreWebView2::iid, ICoreWebView2_2::iid, ICoreWebView2_3::iid, ICoreWebView2_4::iid,
                         ICoreWebView2_5::iid, ICoreWebView2_6::iid, ICoreWebView2_7::iid, ICoreWebView2_8::iid,
                         ICoreWebView2_9::iid, ICoreWebView2_10::iid, ICoreWebView2_11::iid, ICoreWebView2_12::iid,
                         ICoreWebView2_13::iid, ICoreWebView2_14::iid, ICoreWebView2_15::iid, ICoreWebView2_16::iid,
                         ICoreWebView2_17::iid, ICoreWebView2_18::iid, ICoreWebView2_19::iid, ICoreWebView2_20::iid,
                         ICoreWebView2_21::iid, ICoreWebView2_22::iid});
}

// The guard for calls that need a live view. The thread is checked first, so m_closed is read only
// on the environment's thread. Either refusal leaves a record, and each caller picks the error
// code it returns.
bool View::usable(const char* method) {
    if (!Runtime::instance().on_thread(method)) return false;
    if (m_closed) Record("call-after-close").text("method", std::string(method));
    return !m_closed;
}

// The event name also serves as the method name in the records that usable makes.
HRESULT View::add_handler(const char* event, IUnknown* handler, EventRegistrationToken* token) {
    if (!usable(event)) return E_UNEXPECTED;
    return m_handlers.add(event, handler, token);
}

// Does not ask usable, so a handler can still be removed after the view was closed.
HRESULT View::remove_handler(const char* event, EventRegistrationToken token) { return m_handlers.remove(event, token); }

HRESULT View::get_Settings(ICoreWebView2Settings** settings) {
    if (!settings) return E_POINTER;
    *settings = m_settings.get();
    // The pointer handed out carries its own reference, which the caller releases.
    m_settings->AddRef();
    return S_OK;
}

// m_source changes in complete, so between Navigate and the posted work this still gives the old
// address, as it does after a cancelled navigation.
HRESULT View::get_Source(LPWSTR* uri) {
    if (!uri) return E_POINTER;
    *uri = co_string(m_source);
    return S_OK;
}

HRESULT View::Navigate(LPCWSTR uri) {
    if (!usable("ICoreWebView2::Navigate")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!uri) return E_INVALIDARG;
    Record("navigate").text("uri", uri);
    // The caller's pointer is good only for this call, so the posted work gets its own copy.
    std::wstring target(uri);
    // Keeps the view alive until the posted work has run; the Release at the end of that work
    // pairs with it.
    AddRef();
    Runtime::instance().post([this, target] {
        navigate_now(target, false);
        Release();
    });
    return S_OK;
}

HRESULT View::NavigateToString(LPCWSTR html) {
    if (!usable("ICoreWebView2::NavigateToString")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The HTML goes into the record and is not parsed. What follows is an ordinary navigation to
    // about:blank, so outcomes set for that address apply here too.
    Record("navigate-to-string").text("html", html);
    AddRef();
    Runtime::instance().post([this] {
        navigate_now(L"about:blank", false);
        Release();
    });
    return S_OK;
}

// Runs the whole navigation within the current call. One id ties its events together, from the
// first NavigationStarting to NavigationCompleted.
void View::navigate_now(const std::wstring& uri, bool user_initiated) {
    const std::uint64_t id = ++m_navigation;
    Ref<NavigationStartingArgs> starting(new NavigationStartingArgs(uri, user_initiated, id));
    fire<ICoreWebView2NavigationStartingEventHandler>(m_handlers, "NavigationStarting", this, starting.get());
    std::wstring target = uri;
    bool cancelled = starting->cancelled();
    // The server's redirect: the same navigation asks again for its new address.
    for (int hops = 0; !cancelled && hops < 20; ++hops) {
        // With an outcome that redirects A to B, handlers see NavigationStarting for A and then
        // for B under the same id, and may cancel at either. The limit of 20 hops ends a circle
        // such as A to B to A, and the address reached by then is loaded.
        const auto found = outcomes().find(target);
        if (found == outcomes().end() || found->second.redirect_to.empty()) break;
        target = found->second.redirect_to;
        // Only the first address can count as started by the user; a redirect passes false.
        Ref<NavigationStartingArgs> redirected(new NavigationStartingArgs(target, false, id, true));
        fire<ICoreWebView2NavigationStartingEventHandler>(m_handlers, "NavigationStarting", this, redirected.get());
        cancelled = redirected->cancelled();
    }
    // A cancelled navigation skips complete: m_source keeps its old value and ContentLoading is
    // not raised, but handlers still get a NavigationCompleted that reports failure.
    if (cancelled) {
        Record("navigation").text("uri", target.c_str()).flag("cancelled", true).flag("redirected", target != uri);
        Ref<NavigationCompletedArgs> completed(
            new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id));
        fire<ICoreWebView2NavigationCompletedEventHandler>(m_handlers, "NavigationCompleted", this, completed.get());
        return;
    }
    complete(target, id, target != uri);
}

void View::complete(const std::wstring& uri, std::uint64_t id, bool redirected) {
    // Set before any event is raised, so a handler that asks for the source gets the new address.
    // This holds for failed loads as well.
    m_source = uri;
    const auto outcome = outcomes().find(uri);
    // A copy, so that a change to the outcomes while handlers run cannot alter this load halfway.
    const LoadOutcome ending = outcome == outcomes().end() ? LoadOutcome{} : outcome->second;
    Record("navigation").text("uri", uri.c_str()).flag("cancelled", false).flag("redirected", redirected)
        .number("webErrorStatus", ending.web_error_status).number("httpStatus", ending.http_status)
        .flag("held", ending.held);
    // Only a web error means that no document arrived. An HTTP error such as 404 still brings a
    // page, so ContentLoading is raised for it.
    if (ending.web_error_status == 0) {
        Ref<ContentLoadingArgs> loading(new ContentLoadingArgs(id));
        fire<ICoreWebView2ContentLoadingEventHandler>(m_handlers, "ContentLoading", this, loading.get());
    }
    const bool success = ending.web_error_status == 0 && ending.http_status < 400;
    // With no web error, HTTP status 0 is reported as 200 and a success, and 404 as 404 and a
    // failure. With a web error the HTTP status is reported as 0, since no answer came.
    Ref<NavigationCompletedArgs> completed(new NavigationCompletedArgs(
        success, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(ending.web_error_status), id,
        ending.web_error_status == 0 ? (ending.http_status ? ending.http_status : 200) : 0));
    if (ending.held) {
        // ContentLoading has already been raised; only the end is kept back. The cast first picks
        // the event-args interface, so complete_held_navigation can cast the stored IUnknown back
        // to it. A second held load takes the place of the first.
        m_held = Ref<IUnknown>::share(static_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed.get()));
        return;
    }
    fire<ICoreWebView2NavigationCompletedEventHandler>(m_handlers, "NavigationCompleted", this, completed.get());
}

void View::complete_held_navigation() {
    if (!m_held) {
        Record("bad-command").text("reason", std::string("no navigation held"));
        return;
    }
    // Taken out of m_held before the handlers run, so a navigation they cause can be held in its
    // turn.
    Ref<IUnknown> held = std::move(m_held);
    fire<ICoreWebView2NavigationCompletedEventHandler>(
        m_handlers, "NavigationCompleted", this, static_cast<ICoreWebView2NavigationCompletedEventArgs*>(held.get()));
}

HRESULT View::AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (!usable("ICoreWebView2::AddScriptToExecuteOnDocumentCreated")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    // Ids count up for each view. The script is recorded and not run.
    const std::wstring id = std::to_wstring(m_next_script++);
    Record("document-script").text("id", id.c_str()).text("script", script);
    if (handler) {
        auto held = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
        // Posted, so the handler is not called before this method has returned. The lambda owns
        // its copy of the id, whose characters the handler only borrows.
        Runtime::instance().post([held, id] { held->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
}

HRESULT View::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    // The id is not compared with those given out, so an unknown one succeeds too.
    Record("document-script-removed").text("id", id);
    return S_OK;
}

HRESULT View::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (!usable("ICoreWebView2::ExecuteScript")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    // The address is recorded with the script to show which document was current at the time of
    // the call.
    Record("execute").text("script", script).text("source", m_source.c_str());
    if (handler) {
        auto held = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
        // No script runs, so the result is the JSON text null, delivered on a later turn.
        Runtime::instance().post([held] { held->Invoke(S_OK, L"null"); });
    }
    return S_OK;
}

HRESULT View::Reload() {
    if (!usable("ICoreWebView2::Reload")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    Record("reload").text("uri", m_source.c_str());
    // Fixed at the time of the call. If Navigate to B was queued while the view is at A, a Reload
    // made now loads A again after B.
    const std::wstring target = m_source;
    AddRef();
    Runtime::instance().post([this, target] {
        navigate_now(target, false);
        Release();
    });
    return S_OK;
}

HRESULT View::Stop() {
    Record("stop");
    return S_OK;
}

HRESULT View::OpenDevToolsWindow() {
    Record("dev-tools-opened");
    return S_OK;
}

HRESULT View::AddHostObjectToScript(LPCWSTR name, VARIANT*) {
    Record("host-object").text("name", name);
    return S_OK;
}

HRESULT View::PostWebMessageAsJson(LPCWSTR json) {
    Record("web-message").text("json", json);
    return S_OK;
}

HRESULT View::PostWebMessageAsString(LPCWSTR text) {
    Record("web-message").text("text", text);
    return S_OK;
}

HRESULT View::get_BrowserProcessId(UINT32* id) {
    // There is no browser process, so the current process stands for it.
    if (!id) return E_POINTER;
    *id = ::GetCurrentProcessId();
    return S_OK;
}

HRESULT View::get_CanGoBack(BOOL* value) {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
}

// No history is kept, so both directions give the same FALSE and share the null check.
HRESULT View::get_CanGoForward(BOOL* value) { return get_CanGoBack(value); }

HRESULT View::get_DocumentTitle(LPWSTR* title) {
    if (!title) return E_POINTER;
    *title = co_string(L"");
    return S_OK;
}

HRESULT View::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (!usable("ICoreWebView2::AddWebResourceRequestedFilter")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!uri) return E_INVALIDARG;
    // The false marks a filter added without source kinds. filtered looks at this flag first and
    // keeps child frames out, even though the kind stored here is documents.
    m_filters.push_back({uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, false});
    Record("filter").text("uri", uri).number("context", context).flag("withSourceKinds", false);
    return S_OK;
}

HRESULT View::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    // Removes each filter with this address and context that was added by the older method,
    // duplicates included. One added with source kinds stays.
    std::erase_if(m_filters, [&](const Filter& f) { return !f.with_kinds && f.uri == uri && f.context == context; });
    Record("filter-removed").text("uri", uri);
    return S_OK;
}

HRESULT View::AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                                  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    if (!usable("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!uri) return E_INVALIDARG;
    m_filters.push_back({uri, context, kinds, true});
    Record("filter").text("uri", uri).number("context", context).flag("withSourceKinds", true).number("sourceKinds", kinds);
    return S_OK;
}

HRESULT View::RemoveWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    // The address, the context and the exact set of kinds must all agree; a filter with more or
    // fewer kinds is left alone.
    std::erase_if(m_filters, [&](const Filter& f) { return f.with_kinds && f.uri == uri && f.context == context && f.kinds == kinds; });
    Record("filter-removed").text("uri", uri);
    return S_OK;
}

// One filter that passes all three tests is enough; without filters nothing reaches the handlers.
bool View::filtered(const std::wstring& uri, bool child_frame) const {
    for (const Filter& filter : m_filters) {
        if (!wildcard_match(filter.uri.c_str(), uri.c_str())) continue;
        // A played request counts as a fetch, so a filter for another context, such as images,
        // does not match it.
        if (filter.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && filter.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH) continue;
        // A frame of another origin reaches the event only through a filter that names documents
        // as its source; the old filter sees the top document alone.
        if (child_frame && !(filter.with_kinds && (filter.kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT))) continue;
        return true;
    }
    return false;
}

// A request goes through the engine's origin check, then the filters, then the handlers. A refusal
// at either of the first two writes the response record itself, so the id still gets an answer.
// With engine_checks false, an origin the scheme does not allow can reach the handlers.
void View::play_request(std::int64_t id, const std::wstring& uri, const wchar_t* origin, bool child_frame, bool engine_checks) {
    if (engine_checks && origin) {
        // The engine refuses a request whose origin the scheme's registration does not allow
        // before any handler sees it; requests without an Origin always pass.
        if (!m_environment->origin_allowed(uri, origin)) {
            Record("response").number("id", id).text("error", std::string("refused by the engine: origin not allowed"));
            return;
        }
    }
    if (!filtered(uri, child_frame)) {
        Record("response").number("id", id).text("error", std::string("no filter matched: no handler saw it"));
        return;
    }
    std::map<std::wstring, std::wstring> headers{{L"Accept", L"*/*"}};
    // A null origin leaves the header out altogether, which a handler can tell from an empty one.
    if (origin) headers[L"Origin"] = origin;
    Ref<Request> request(Request::create(uri, std::move(headers)));
    Ref<RequestedArgs> args(RequestedArgs::create(id, request.get(), COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT));
    fire<ICoreWebView2WebResourceRequestedEventHandler>(m_handlers, "WebResourceRequested", this, args.get());
    // Has to follow the last handler, because only then is it known whether one of them took a
    // deferral.
    args->handlers_returned();
}

void View::play_new_window(std::int64_t id, const std::wstring& uri, bool user_initiated) {
    Ref<NewWindowArgs> args(new NewWindowArgs(uri, user_initiated));
    // The id is set before the event is raised, so it is in place whatever the handlers do with
    // args.
    args->set_id(id);
    fire<ICoreWebView2NewWindowRequestedEventHandler>(m_handlers, "NewWindowRequested", this, args.get());
    args->handlers_returned();
}

// Not queued, unlike Navigate: the events are raised before this call returns.
void View::play_navigation(const std::wstring& uri, bool user_initiated) { navigate_now(uri, user_initiated); }

void View::play_close_request() {
    // This event has no arguments. The cast gives the null pointer the type that fire needs to
    // deduce Args.
    fire<ICoreWebView2WindowCloseRequestedEventHandler>(m_handlers, "WindowCloseRequested", this, static_cast<IUnknown*>(nullptr));
}

void View::play_crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
    fire<ICoreWebView2ProcessFailedEventHandler>(m_handlers, "ProcessFailed", this, args.get());
}

// A static local, so all views of the process share one map and an outcome stays until it is
// replaced or cleared. There is no lock, so it has to be used from one thread.
std::map<std::wstring, View::LoadOutcome>& View::outcomes() {
    static std::map<std::wstring, LoadOutcome> outcomes;
    return outcomes;
}

void View::set_load_outcome(const std::wstring& uri, int web_error_status, int http_status,
                            const std::wstring& redirect_to, bool held) {
    // All four at their neutral values mean an ordinary load, so the entry is removed: 0, 0, an
    // empty redirect and not held clears the address, while 0 and 404 stores an entry.
    if (web_error_status == 0 && http_status == 0 && redirect_to.empty() && !held) {
        outcomes().erase(uri);
    } else {
        outcomes()[uri] = {web_error_status, http_status, redirect_to, held};
    }
}

// Takes a new navigation id but raises no NavigationStarting, so handlers cannot cancel this load,
// and m_source keeps its address.
void View::play_content_loading() {
    // A new document of the page's own making, which loads as the runtime completes any.
    const std::uint64_t id = ++m_navigation;
    Ref<ContentLoadingArgs> args(new ContentLoadingArgs(id));
    fire<ICoreWebView2ContentLoadingEventHandler>(m_handlers, "ContentLoading", this, args.get());
    // Reported as a success with HTTP status 200, under the same id as the ContentLoading above.
    Ref<NavigationCompletedArgs> completed(new NavigationCompletedArgs(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id, 200));
    fire<ICoreWebView2NavigationCompletedEventHandler>(m_handlers, "NavigationCompleted", this, completed.get());
}

}  // namespace druvanta::webview2_standin
