#include "webview2_window.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <utility>

#include "bridge_transport.hpp"
#include "druvanta/utf16.hpp"
#include "origin.hpp"
#include "webview2_messages.hpp"
#include "webview2_options.hpp"
#include "window_placement.hpp"

namespace druvanta::windows_shell {

using namespace webview2;
using windows::PixelRect;
using windows::PixelSize;

namespace {

constexpr wchar_t kClassName[] = L"Druvanta.Window";

std::string start_failure(HRESULT error) { return messages::runtime_failed_to_start(static_cast<long>(error)); }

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

// The whole text of an origin header goes into the answer's headers: a line break would end it.
bool is_header_safe(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

template <typename Interface>
ComPtr<Interface> query(IUnknown* object) {
    ComPtr<Interface> result;
    if (object != nullptr) object->QueryInterface(Interface::iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

PixelRect pixel_rect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// The work area of the monitor that holds most of the window.
PixelRect work_area_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return pixel_rect(monitor.rcWork);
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

std::expected<void, std::string> WebView2Window::create_frame() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &WebView2Window::window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kClassName;
    ::RegisterClassExW(&window_class);

    const WindowSettings& config = m_options.settings.window;
    m_window = ::CreateWindowExW(0, kClassName, utf16_from_utf8(config.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, config.width, config.height, nullptr, nullptr, instance, this);
    if (m_window == nullptr) {
        return std::unexpected(messages::window_not_created(static_cast<long>(HRESULT_FROM_WIN32(::GetLastError()))));
    }

    // The icon of resource 1 (the executable's), at the sizes this monitor's scale asks for.
    const UINT dpi = ::GetDpiForWindow(m_window);
    for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int side = ::GetSystemMetricsForDpi(metric, dpi);
        if (HANDLE icon = ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR)) {
            ::SendMessageW(m_window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        }
    }
    const PixelRect placed = windows::initial_placement({config.width, config.height}, dpi, work_area_of(m_window));
    ::SetWindowPos(m_window, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return {};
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

    struct Outcome {
        bool done = false;
        HRESULT error = E_FAIL;
        ComPtr<ICoreWebView2Environment> environment;
    };
    auto outcome = std::make_shared<Outcome>();
    const auto handler = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [outcome](HRESULT error, ICoreWebView2Environment* created) {
            outcome->done = true;
            outcome->error = created != nullptr ? error : (FAILED(error) ? error : E_POINTER);
            outcome->environment = created;
            return S_OK;
        });
    const auto options = make_environment_options(wanted);
    const HRESULT asked = runtime.create_environment(folder->c_str(), options.Get(), handler.Get());
    if (FAILED(asked)) return std::unexpected(start_failure(asked));
    if (!pump_messages_until([&] { return outcome->done; })) return std::unexpected(start_failure(E_ABORT));
    if (FAILED(outcome->error)) return std::unexpected(start_failure(outcome->error));
    m_calls->environment = outcome->environment;
    return {};
}

std::expected<void, std::string> WebView2Window::create_view() {
    struct Outcome {
        bool done = false;
        HRESULT error = E_FAIL;
        ComPtr<ICoreWebView2Controller> controller;
    };
    auto outcome = std::make_shared<Outcome>();
    const auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [outcome](HRESULT error, ICoreWebView2Controller* created) {
            outcome->done = true;
            outcome->error = created != nullptr ? error : (FAILED(error) ? error : E_POINTER);
            outcome->controller = created;
            return S_OK;
        });
    const HRESULT asked = m_calls->environment->CreateCoreWebView2Controller(m_window, handler.Get());
    if (FAILED(asked)) return std::unexpected(start_failure(asked));
    if (!pump_messages_until([&] { return outcome->done; })) return std::unexpected(start_failure(E_ABORT));
    if (FAILED(outcome->error)) return std::unexpected(start_failure(outcome->error));
    m_controller = outcome->controller;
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
    // A new document: the listeners went with the old one.
    m_view->add_ContentLoading(callback<ICoreWebView2ContentLoadingEventHandler>(
                                   [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                       if (m_events != nullptr) m_events->forget_listeners(*this);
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

    std::optional<std::string> origin;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    LPWSTR origin_text = nullptr;
    if (SUCCEEDED(request->get_Headers(headers.GetAddressOf())) && headers &&
        SUCCEEDED(headers->GetHeader(L"Origin", &origin_text)) && origin_text != nullptr) {
        origin = utf8_from_utf16(take_string(origin_text));
    }
    // Image loads and no-cors posts carry no Origin: nothing identifies their sender.
    if (!origin || !is_header_safe(*origin) || m_surface == nullptr) {
        respond(m_calls->environment.Get(), args, 403, {}, {});
        return S_OK;
    }
    auto parsed = bridge_transport::parse_request(uri);
    if (!parsed) {
        // Runs nothing; the text tells the page why.
        respond(m_calls->environment.Get(), args, 200, *origin,
                bridge_transport::response_body(Answer::failure(parsed.error())));
        return S_OK;
    }

    PageCall call;
    // Only this window's view is labelled; any other view is nobody the rule admits.
    const bool own = is_own_view(sender);
    call.caller.window_label = own ? m_options.settings.window.label : std::string();
    call.caller.origin_header = *origin;
    call.view = own ? this : nullptr;
    call.name = std::move(parsed->name);
    call.args_json = std::move(parsed->args_json);

    PendingCall pending{args, nullptr, *origin};
    if (FAILED(args->GetDeferral(pending.deferral.GetAddressOf())) || !pending.deferral) {
        respond(m_calls->environment.Get(), args, 403, {}, {});
        return S_OK;
    }
    const std::uint64_t id = ++m_calls->last_id;
    m_calls->pending.emplace(id, std::move(pending));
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
    return S_OK;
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
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        // Whatever was sent to the dead page is gone with it; the reloaded page reads afresh.
        if (m_events != nullptr) m_events->forget_listeners(*this);
        if (m_crashes.allows_reload(std::chrono::steady_clock::now())) navigate(m_options.settings.dashboard_url);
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

void WebView2Window::fit_view() {
    RECT client{};
    if (m_controller && ::GetClientRect(m_window, &client)) m_controller->put_Bounds(client);
}

void WebView2Window::destroyed() {
    if (m_events != nullptr) m_events->remove_view(*this);
    m_events = nullptr;
    m_calls->pending.clear();
    if (m_controller) m_controller->Close();
    m_view.Reset();
    m_controller.Reset();
    m_window = nullptr;
    if (m_options.on_closed) m_options.on_closed();
}

LRESULT CALLBACK WebView2Window::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<WebView2Window*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->m_window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // WM_GETMINMAXINFO comes before WM_NCCREATE.
    auto* self = reinterpret_cast<WebView2Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->m_window != window) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT WebView2Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCCALCSIZE:
        if (wparam == TRUE) {
            // No caption and no visible frame: the client area is the whole window. Maximized, the
            // system puts the frame beyond the screen's edges; the page stays within them.
            if (::IsZoomed(m_window)) {
                const UINT dpi = ::GetDpiForWindow(m_window);
                const int frame = ::GetSystemMetricsForDpi(SM_CXFRAME, dpi) + ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
                RECT& client = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
                ::InflateRect(&client, -frame, -frame);
            }
            return 0;
        }
        break;
    case WM_NCHITTEST:
        return hit_test(lparam);
    case WM_GETMINMAXINFO: {
        const WindowSettings& config = m_options.settings.window;
        const PixelSize least =
            windows::minimum_size({config.min_width, config.min_height}, ::GetDpiForWindow(m_window), work_area_of(m_window));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = {least.width, least.height};
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) fit_view();
        return 0;
    case WM_MOVE:
        // Menus and pickers the page opens follow the window.
        if (m_controller) m_controller->NotifyParentWindowPositionChanged();
        break;
    case WM_SETFOCUS:
        if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
    case WM_CLOSE:
        ::DestroyWindow(m_window);
        return 0;
    case WM_DESTROY:
        destroyed();
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(m_window, message, wparam, lparam);
}

LRESULT WebView2Window::hit_test(LPARAM point) const {
    // The resize borders, a frame's width inside the window's edge, where the frame itself gets
    // the pointer; the page's own title bar starts moves through start_dragging.
    if (::IsZoomed(m_window)) return HTCLIENT;
    RECT bounds{};
    ::GetWindowRect(m_window, &bounds);
    const UINT dpi = ::GetDpiForWindow(m_window);
    const int frame = ::GetSystemMetricsForDpi(SM_CXFRAME, dpi) + ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    const int x = static_cast<short>(LOWORD(point));
    const int y = static_cast<short>(HIWORD(point));
    const bool left = x < bounds.left + frame, right = x >= bounds.right - frame;
    const bool top = y < bounds.top + frame, bottom = y >= bounds.bottom - frame;
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTCLIENT;
}

void WebView2Window::close() {
    if (m_window != nullptr) ::PostMessageW(m_window, WM_CLOSE, 0, 0);
}
void WebView2Window::minimize() { ::ShowWindow(m_window, SW_MINIMIZE); }
void WebView2Window::maximize() { ::ShowWindow(m_window, SW_MAXIMIZE); }
void WebView2Window::unmaximize() { ::ShowWindow(m_window, SW_RESTORE); }
void WebView2Window::toggle_maximize() { ::ShowWindow(m_window, is_maximized() ? SW_RESTORE : SW_MAXIMIZE); }

bool WebView2Window::start_dragging() {
    // The page's press reached only the browser's process; it is still held when the page asks.
    const int primary = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (m_window == nullptr || ::GetAsyncKeyState(primary) >= 0) return false;
    ::ReleaseCapture();
    // The system's own move loop, snapping included.
    ::SendMessageW(m_window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return true;
}

bool WebView2Window::is_maximized() const { return m_window != nullptr && ::IsZoomed(m_window); }
bool WebView2Window::is_minimized() const { return m_window != nullptr && ::IsIconic(m_window); }

WindowControls::Size WebView2Window::inner_size() const {
    RECT client{};
    if (m_window != nullptr) ::GetClientRect(m_window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

WindowControls::Position WebView2Window::outer_position() const {
    RECT bounds{};
    if (m_window != nullptr) ::GetWindowRect(m_window, &bounds);
    return {bounds.left, bounds.top};
}

double WebView2Window::scale_factor() const {
    return m_window != nullptr ? ::GetDpiForWindow(m_window) / 96.0 : 1.0;
}

bool WebView2Window::prefers_dark() const {
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS read = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return read == ERROR_SUCCESS && light == 0;
}

std::string WebView2Window::title() const {
    if (m_window == nullptr) return {};
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(m_window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(m_window, text.data(), static_cast<int>(text.size()))));
    return utf8_from_utf16(text);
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
