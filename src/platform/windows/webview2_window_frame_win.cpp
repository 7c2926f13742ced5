// The window's frame and its controls: a frameless Win32 window that keeps its resize borders,
// sized per monitor scale, and what the page's window commands do to it.
#include "webview2_window.hpp"

#include <dwmapi.h>

#include "druvanta/utf16.hpp"
#include "webview2_messages.hpp"
#include "window_placement.hpp"

namespace druvanta::windows_shell {

using namespace webview2;
using windows::PixelRect;
using windows::PixelSize;

namespace {

// Builds the native window and turns its messages into actions on the web view. Windows calls
// window_procedure, which finds the object through a pointer stored at WM_NCCREATE and hands the
// message to handle_message. The frame exists before the view does, so handlers test m_controller
// before they use it. Closing runs from close() through WM_CLOSE and WM_DESTROY to destroyed(),
// which releases the view and clears m_window, the handle the other methods share.
constexpr wchar_t kClassName[] = L"Druvanta.Window";

PixelRect pixel_rect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// The work area of the monitor that holds most of the window.
PixelRect work_area_of(HWND window) {
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is set first, and the zeroed structure would then give
    // an empty work area.
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return pixel_rect(monitor.rcWork);
}

}  // namespace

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
    // The last argument carries this object to window_procedure, which needs it before the call
    // returns. The configured size is provisional, because the window's DPI can be asked for only
    // once it exists.
    m_window = ::CreateWindowExW(0, kClassName, utf16_from_utf8(config.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, config.width, config.height, nullptr, nullptr, instance, this);
    // The result of registering the class is not looked at, so a class that is missing shows up
    // here as a window that was not created.
    if (m_window == nullptr) {
        return std::unexpected(messages::window_not_created(static_cast<long>(HRESULT_FROM_WIN32(::GetLastError()))));
    }

    // The icon of resource 1 (the executable's), at the sizes this monitor's scale asks for.
    const UINT dpi = ::GetDpiForWindow(m_window);
    for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        // The size follows the DPI: a 32 pixel big icon at 96 DPI becomes 48 at 144.
        const int side = ::GetSystemMetricsForDpi(metric, dpi);
        if (HANDLE icon = ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR)) {
            ::SendMessageW(m_window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        }
    }
    // A window without a frame keeps the system's shadow only with a sliver of frame drawn by the
    // desktop compositor inside it (the view covers that sliver).
    const MARGINS sliver{1, 1, 1, 1};
    ::DwmExtendFrameIntoClientArea(m_window, &sliver);
    // Replaces the provisional size and position. SWP_FRAMECHANGED makes the system send
    // WM_NCCALCSIZE again, so the frameless client area takes effect now.
    const PixelRect placed = windows::initial_placement({config.width, config.height}, dpi, work_area_of(m_window));
    ::SetWindowPos(m_window, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return {};
}

// Does nothing while there is no controller, as during create_frame; create_view therefore calls
// it once the controller is there, and WM_SIZE afterwards.
void WebView2Window::fit_view() {
    RECT client{};
    if (m_controller && ::GetClientRect(m_window, &client)) m_controller->put_Bounds(client);
}

// Runs inside WM_DESTROY, while the handle is still valid. The view leaves the event hub before it
// is released, and with the pending calls cleared, an answer that arrives later finds no entry and
// is dropped. on_closed comes last, when the object holds neither view nor window.
void WebView2Window::destroyed() {
    if (m_events != nullptr) m_events->remove_view(*this);
    m_events = nullptr;
    m_calls->pending.clear();
    // Needs m_window, so it must come before the handle is cleared.
    stop_retry_timer();
    m_recovery.reset();
    if (m_controller) m_controller->Close();
    m_view.Reset();
    m_controller.Reset();
    m_window = nullptr;
    if (m_options.on_closed) m_options.on_closed();
}

LRESULT CALLBACK WebView2Window::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<WebView2Window*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        // Set here because more messages arrive before CreateWindowExW returns, and handle_message
        // works on m_window.
        self->m_window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // WM_GETMINMAXINFO comes before WM_NCCREATE.
    auto* self = reinterpret_cast<WebView2Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Also catches what follows WM_DESTROY, such as WM_NCDESTROY: destroyed() has cleared m_window
    // by then, so the default procedure takes it.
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
                // On entry this is the proposed window rectangle, on return the client area. With
                // a frame of 8, a maximized window from -8 to 1928 across gets a client area from
                // 0 to 1920.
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
        // Only the minimum is replaced; the other limits stay as the system filled them in.
        limits->ptMinTrackSize = {least.width, least.height};
        return 0;
    }
    case WM_DPICHANGED: {
        // The system suggests a rectangle fitted to the new DPI. Applying it resizes the window,
        // and the WM_SIZE that follows refits the view.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // A minimized window has no useful client area, so the view keeps its last bounds.
        if (wparam != SIZE_MINIMIZED) fit_view();
        return 0;
    case WM_MOVE:
        // Menus and pickers the page opens follow the window.
        if (m_controller) m_controller->NotifyParentWindowPositionChanged();
        break;
    case WM_SETFOCUS:
        if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
    case WM_TIMER:
        // SetTimer repeats until it is killed, so retry_timer_fired stops the timer first and each
        // start gives one retry.
        if (wparam == kRetryTimer) retry_timer_fired();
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
    // Screen coordinates are negative on a monitor left of or above the primary one. LOWORD alone
    // would turn -5 into 65531; the cast to short restores the sign.
    const int x = static_cast<short>(LOWORD(point));
    const int y = static_cast<short>(HIWORD(point));
    // The right and bottom edges are exclusive. For a window from 100 to 900 and a frame of 8, the
    // left border is 100 to 107 and the right one 892 to 899.
    const bool left = x < bounds.left + frame, right = x >= bounds.right - frame;
    const bool top = y < bounds.top + frame, bottom = y >= bounds.bottom - frame;
    // Corners are decided before plain sides, otherwise they would resize in one direction only.
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTCLIENT;
}

void WebView2Window::close() {
    // Posted, not sent: the caller, which may be one of the view's own event handlers, returns
    // before the view is torn down.
    if (m_window != nullptr) ::PostMessageW(m_window, WM_CLOSE, 0, 0);
}
void WebView2Window::minimize() { ::ShowWindow(m_window, SW_MINIMIZE); }
void WebView2Window::maximize() { ::ShowWindow(m_window, SW_MAXIMIZE); }
// SW_RESTORE acts on a minimized window too, so this would also bring one back.
void WebView2Window::unmaximize() { ::ShowWindow(m_window, SW_RESTORE); }
void WebView2Window::toggle_maximize() { ::ShowWindow(m_window, is_maximized() ? SW_RESTORE : SW_MAXIMIZE); }

// Returns true only after the move has ended, because the sent message runs the system's move loop
// until the button is released.
bool WebView2Window::start_dragging() {
    // The page's press reached only the browser's process; it is still held when the page asks.
    const int primary = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    // A held button sets the top bit, which makes the result negative. The key state is that of
    // the physical buttons, hence the choice by swapped buttons above.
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
    // No scaling is applied here; without a window the size is 0 by 0.
    return {client.right - client.left, client.bottom - client.top};
}

WindowControls::Position WebView2Window::outer_position() const {
    RECT bounds{};
    if (m_window != nullptr) ::GetWindowRect(m_window, &bounds);
    return {bounds.left, bounds.top};
}

double WebView2Window::scale_factor() const {
    // 96 DPI is a scale of 1, so 144 gives 1.5; dividing by an integer would cut that to 1.
    return m_window != nullptr ? ::GetDpiForWindow(m_window) / 96.0 : 1.0;
}

bool WebView2Window::prefers_dark() const {
    // Starts as light, and a failed read also counts as light, so a missing setting never reports
    // dark.
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS read = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return read == ERROR_SUCCESS && light == 0;
}

std::string WebView2Window::title() const {
    if (m_window == nullptr) return {};
    // One more than the length, for the terminating null that GetWindowTextW writes but does not
    // count: a title of 8 characters needs 9, and the resize cuts the text back to 8.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(m_window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(m_window, text.data(), static_cast<int>(text.size()))));
    return utf8_from_utf16(text);
}


}  // namespace druvanta::windows_shell
