// The window's web view: the WebView2 runtime started for it, the view's settings and scripts,
// and the page bridge on the custom scheme.
#include "webview2_window.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <utility>

#include "bridge_transport.hpp"
#include "druvanta/utf16.hpp"
#include "origin.hpp"
#include "recovery_messages.hpp"
#include "webview2_messages.hpp"
#include "webview2_options.hpp"

namespace druvanta::windows_shell {

using namespace webview2;

namespace {

std::string start_failure(HRESULT error) { return webview2::messages::runtime_failed_to_start(static_cast<long>(error)); }

// Where the runtime keeps this program's web data: never beside the executable, which may sit
// in a folder the user cannot write.
std::expected<std::wstring, std::string> user_data_folder(const std::string& identifier) {
    PWSTR local = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(found)) {
        ::CoTaskMemFree(local);
        return std::unexpected(start_failure(found));
    }
    return take_string(local) + L"\\" + utf16_from_utf8(identifier) + L"\\WebView2";
}

// A driver (msedgedriver) passes its debugging port in the variable the runtime's own loader
// reads; our loader may call the runtime directly, so the window hands it on, when automated.
std::wstring automation_arguments() {
    const DWORD length = ::GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr, 0);
    if (length == 0) return {};
    std::wstring value(length, L'\0');
    value.resize(::GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", value.data(), length));
    return value;
}

// Answers a page call; status 200 carries the bridge's JSON to the sender's origin.
void respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
             const std::string& origin, const std::string& body) {
    ComPtr<IStream> stream;
    stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    // Echoing the sender lets that page read its answer (a refusal, for other origins).
    const std::wstring headers = status == 200 ? L"Content-Type: application/json\r\nAccess-Control-Allow-Origin: " +
                                                     utf16_from_utf8(origin) + L"\r\nCache-Control: no-store"
                                               : std::wstring(L"Cache-Control: no-store");
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (stream && SUCCEEDED(environment->CreateWebResourceResponse(stream.Get(), status, status == 200 ? L"OK" : L"Forbidden",
                                                                   headers.c_str(), response.GetAddressOf()))) {
        args->put_Response(response.Get());
    }
}

// The Origin header the engine set for the requesting frame; none when it set none (or an
// empty one, which names no sender either).
std::optional<std::string> origin_of(ICoreWebView2WebResourceRequest* request) {
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    BOOL present = FALSE;
    if (FAILED(request->get_Headers(headers.GetAddressOf())) || !headers ||
        FAILED(headers->Contains(L"Origin", &present)) || !present) {
        return std::nullopt;
    }
    LPWSTR text = nullptr;
    if (FAILED(headers->GetHeader(L"Origin", &text)) || text == nullptr) return std::nullopt;
    std::string origin = utf8_from_utf16(take_string(text));
    if (origin.empty()) return std::nullopt;
    return origin;
}

// The whole text of an origin header goes into the answer's headers: a line break would end it.
bool is_header_safe(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

template <typename Interface>
ComPtr<Interface> query(IUnknown* object) {
    ComPtr<Interface> result;
    if (object != nullptr) object->QueryInterface(Interface::iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// Asks the runtime for an object it creates asynchronously (ask hands it the completion handler)
// and waits on this thread's messages for the answer: the object, or the error code.
template <typename Handler, typename Result, typename Ask>
std::expected<ComPtr<Result>, HRESULT> await_created(Ask ask) {
    struct Outcome {
        bool done = false;
        HRESULT error = E_FAIL;
        ComPtr<Result> result;
    };
    // Shared with the handler, which the runtime may keep past a wait that WM_QUIT ended.
    auto outcome = std::make_shared<Outcome>();
    const auto handler = callback<Handler>([outcome](HRESULT error, Result* created) {
        outcome->done = true;
        outcome->error = created != nullptr ? error : (FAILED(error) ? error : E_POINTER);
        outcome->result = created;
        return S_OK;
    });
    if (const HRESULT asked = ask(handler.Get()); FAILED(asked)) return std::unexpected(asked);
    if (!pump_messages_until([&] { return outcome->done; })) return std::unexpected(E_ABORT);
    if (FAILED(outcome->error)) return std::unexpected(outcome->error);
    return outcome->result;
}

}  // namespace

WebView2Window::WebView2Window(Options options, MainThread& main_thread)
    : m_options(std::move(options)), m_main_thread(main_thread) {}

WebView2Window::~WebView2Window() {
    // Destroyed with the process, or after a start that failed: no loop waits for its end then.
    m_options.on_closed = nullptr;
    if (m_window != nullptr) ::DestroyWindow(m_window);
}

std::expected<std::unique_ptr<WebView2Window>, WebView2Window::StartError> WebView2Window::start(
    Options options, const WebView2Runtime& runtime, MainThread& main_thread) {
    std::unique_ptr<WebView2Window> window(new WebView2Window(std::move(options), main_thread));
    // The environment first: where the runtime does not start, no window ever appears.
    if (auto made = window->create_environment(runtime); !made) return std::unexpected(StartError{made.error(), true});
    if (auto made = window->create_frame(); !made) return std::unexpected(StartError{made.error(), false});
    if (auto made = window->create_view(); !made) return std::unexpected(StartError{made.error(), true});
    return window;
}

std::expected<void, std::string> WebView2Window::create_environment(const WebView2Runtime& runtime) {
    const auto folder = user_data_folder(m_options.settings.identifier);
    if (!folder) return std::unexpected(folder.error());
    EnvironmentSettings wanted;
    if (m_options.automation) wanted.additional_browser_arguments = automation_arguments();
    // fetch() from other origins is refused by the engine before it reaches the window.
    if (const auto dashboard = parse_origin(m_options.settings.dashboard_url)) {
        wanted.schemes.push_back({utf16_from_utf8(bridge_transport::kScheme), {utf16_from_utf8(origin_text(*dashboard))}});
    }

    const auto options = make_environment_options(wanted);
    auto created = await_created<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
            return runtime.create_environment(folder->c_str(), options.Get(), handler);
        });
    if (!created) return std::unexpected(start_failure(created.error()));
    m_calls->environment = std::move(*created);
    return {};
}

std::expected<void, std::string> WebView2Window::create_view() {
    auto created = await_created<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
        [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
            return m_calls->environment->CreateCoreWebView2Controller(m_window, handler);
        });
    if (!created) return std::unexpected(start_failure(created.error()));
    m_controller = std::move(*created);
    if (const HRESULT got = m_controller->get_CoreWebView2(m_view.GetAddressOf()); FAILED(got) || !m_view) {
        return std::unexpected(start_failure(FAILED(got) ? got : E_POINTER));
    }

    ComPtr<ICoreWebView2Settings> settings;
    if (const HRESULT got = m_view->get_Settings(settings.GetAddressOf()); FAILED(got) || !settings) {
        return std::unexpected(start_failure(FAILED(got) ? got : E_POINTER));
    }
    // The custom scheme is the page's only channel: web messages carry no trustworthy sender per
    // frame, and host objects would be a second, unchecked one.
    settings->put_IsWebMessageEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(m_options.settings.automation_allowed ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(DRUVANTA_RELEASE_BUILD ? FALSE : TRUE);

    // Every frame's calls, workers' included, as every frame is served on Linux.
    const auto every_frame = query<ICoreWebView2_22>(m_view.Get());
    if (!every_frame) return std::unexpected(start_failure(E_NOINTERFACE));
    const std::wstring filter = utf16_from_utf8(bridge_transport::kScheme) + L":*";
    if (const HRESULT added = every_frame->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
        FAILED(added)) {
        return std::unexpected(start_failure(added));
    }
    fit_view();
    return {};
}

void WebView2Window::prepare(const std::vector<std::string>& user_scripts, EventHub& events) {
    m_events = &events;
    EventRegistrationToken token{};
    m_view->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler>(
            [this](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return on_request(sender, args);
            }).Get(),
        &token);
    watch_navigations();
    // A new document: the listeners went with the old one.
    m_view->add_ContentLoading(callback<ICoreWebView2ContentLoadingEventHandler>(
                                   [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                                       if (m_events != nullptr) m_events->forget_listeners(*this);
                                       on_content_loading(args);
                                       return S_OK;
                                   }).Get(),
                               &token);
    // No page opens a window of its own (window.open, a middle click): the link opener is the
    // one way out of this window.
    m_view->add_NewWindowRequested(callback<ICoreWebView2NewWindowRequestedEventHandler>(
                                       [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                           args->put_Handled(TRUE);
                                           return S_OK;
                                       }).Get(),
                                   &token);
    // A script closing the page closes the window, as on Linux.
    m_view->add_WindowCloseRequested(callback<ICoreWebView2WindowCloseRequestedEventHandler>([this](ICoreWebView2*, IUnknown*) {
                                         close();
                                         return S_OK;
                                     }).Get(),
                                     &token);
    m_view->add_ProcessFailed(callback<ICoreWebView2ProcessFailedEventHandler>(
                                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                      return on_process_failed(args);
                                  }).Get(),
                              &token);
    for (const auto& source : user_scripts) {
        const auto added = callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [this](HRESULT, LPCWSTR) {
                script_added();
                return S_OK;
            });
        if (SUCCEEDED(m_view->AddScriptToExecuteOnDocumentCreated(utf16_from_utf8(source).c_str(), added.Get()))) {
            ++m_scripts_pending;
        }
    }
    events.add_view(*this);
}

void WebView2Window::script_added() {
    // A page loaded before its scripts are in place would have no bridge.
    if (--m_scripts_pending > 0 || !m_deferred_url) return;
    navigate(*std::exchange(m_deferred_url, std::nullopt));
}

void WebView2Window::show() {
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    ::SetForegroundWindow(m_window);
    if (m_controller) m_controller->put_IsVisible(TRUE);
}

void WebView2Window::present() {
    if (m_window == nullptr) return;
    ::ShowWindow(m_window, ::IsIconic(m_window) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(m_window);
}

void WebView2Window::load(const std::string& url) {
    if (m_scripts_pending > 0) {
        m_deferred_url = url;
        return;
    }
    navigate(url);
}

void WebView2Window::navigate(const std::string& url) {
    if (m_view) m_view->Navigate(utf16_from_utf8(url).c_str());
}

HRESULT WebView2Window::on_request(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.GetAddressOf())) || !request) return S_OK;
    LPWSTR uri_text = nullptr;
    if (FAILED(request->get_Uri(&uri_text))) return S_OK;
    const std::string uri = utf8_from_utf16(take_string(uri_text));
    if (!uri.starts_with(std::string(bridge_transport::kScheme) + ":")) return S_OK;  // not ours: the engine goes on

    // Image loads and no-cors posts carry no Origin: nothing identifies their sender.
    const std::optional<std::string> origin = origin_of(request.Get());
    if (!origin || !is_header_safe(*origin) || m_surface == nullptr) {
        respond(m_calls->environment.Get(), args, 403, {}, {});
        return S_OK;
    }
    auto call = page_call_from_request(uri, *origin, is_own_view(sender) ? this : nullptr,
                                       m_options.settings.window.label);
    if (!call) {
        // Runs nothing; the text tells the page why.
        respond(m_calls->environment.Get(), args, 200, *origin,
                bridge_transport::response_body(Answer::failure(call.error())));
        return S_OK;
    }

    PendingCall pending{args, nullptr, *origin};
    if (FAILED(args->GetDeferral(pending.deferral.GetAddressOf())) || !pending.deferral) {
        respond(m_calls->environment.Get(), args, 403, {}, {});
        return S_OK;
    }
    const std::uint64_t id = ++m_calls->last_id;
    m_calls->pending.emplace(id, std::move(pending));
    // Run only for a document whose main answer was no error status, which may be known later.
    m_calls_gate.submit([this, id, page_call = std::move(*call)](bool admitted) mutable {
        if (admitted) return answer_call(id, std::move(page_call));
        const auto found = m_calls->pending.find(id);
        if (found == m_calls->pending.end()) return;
        const PendingCall refused = std::move(found->second);
        m_calls->pending.erase(found);
        respond(m_calls->environment.Get(), refused.args.Get(), 403, {}, {});
        refused.deferral->Complete();
    });
    return S_OK;
}

void WebView2Window::answer_call(std::uint64_t id, PageCall call) {
    std::weak_ptr<Calls> calls = m_calls;
    MainThread& main_thread = m_main_thread;
    m_surface->handle(call, [calls, id, &main_thread](Answer answer) {
        // Answers of background tasks come from their threads: finish on the main thread, in
        // order; the runtime's objects are touched there only.
        main_thread.post([calls, id, answer = std::move(answer)] {
            const auto alive = calls.lock();
            if (!alive) return;
            const auto found = alive->pending.find(id);
            if (found == alive->pending.end()) return;
            const PendingCall call = std::move(found->second);
            alive->pending.erase(found);
            respond(alive->environment.Get(), call.args.Get(), 200, call.origin, bridge_transport::response_body(answer));
            call.deferral->Complete();
        });
    });
}

HRESULT WebView2Window::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // The view is gone with the browser process: nothing in this window can come back.
        close();
        break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        // Reloaded a few times a minute at most, then the app's page says so.
        m_recovery->page_process_died(druvanta::messages::recovery::kPageProcessCrashed, std::chrono::steady_clock::now());
        break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        m_recovery->page_process_died(druvanta::messages::recovery::kPageProcessEnded, std::chrono::steady_clock::now());
        break;
    default:
        // A frame's, the GPU's or a helper's process: the runtime starts those again itself.
        break;
    }
    return S_OK;
}

bool WebView2Window::is_own_view(ICoreWebView2* view) const {
    // COM identity: the same object answers IUnknown with the same pointer.
    ComPtr<IUnknown> sender, own;
    if (view == nullptr || !m_view) return false;
    view->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(sender.GetAddressOf()));
    m_view->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(own.GetAddressOf()));
    return sender && sender.Get() == own.Get();
}

std::string WebView2Window::label() const { return m_options.settings.window.label; }

std::string WebView2Window::current_url() const {
    LPWSTR source = nullptr;
    if (!m_view || FAILED(m_view->get_Source(&source))) return {};
    return utf8_from_utf16(take_string(source));
}

void WebView2Window::run_script(const std::string& script) {
    if (m_view) m_view->ExecuteScript(utf16_from_utf8(script).c_str(), nullptr);
}

}  // namespace druvanta::windows_shell
