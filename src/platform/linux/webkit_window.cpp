/*
 * Builds one GTK window around a WebKit view and carries calls from the page to the command
 * surface and back. The constructor makes the web context first, then the view, the window and
 * last the page recovery, since each needs what came before it. A page's call arrives at
 * on_request; handle_request checks it and passes it to the surface, whose answer is posted to the
 * main loop and sent back as a response body. Calls are refused until a command surface has been
 * set. The window's destroy signal clears m_window and m_view, which is how a closed window is
 * recognised afterwards.
 */
#include "webkit_window.hpp"

#include <memory>

#include "bridge_transport.hpp"

namespace druvanta::embedded {
extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;
}  // namespace druvanta::embedded

namespace druvanta::linux_shell {

namespace {

// The icon from the compiled-in picture; the theme's icon of that name wins where installed.
void set_window_icon(GtkWindow* window, const std::string& icon_name) {
    gtk_window_set_icon_name(window, icon_name.c_str());
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    // Closing the loader marks the end of the data, so the picture is asked for only after both
    // steps succeed. The loader owns the pixbuf; the window takes its own reference before the
    // loader is released.
    if (gdk_pixbuf_loader_write(loader, embedded::window_icon_png, embedded::window_icon_png_size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    }
}

// A page call's request, kept until its answer arrives; the view is held weakly so an answer
// for a view that has gone away is dropped.
struct PendingRequest {
    WebKitURISchemeRequest* request;
    GWeakRef view;
    // A copy, since the header's text belongs to the request's headers and the answer may come
    // much later.
    std::string origin;

    PendingRequest(WebKitURISchemeRequest* r, WebKitWebView* v, std::string o) : request(r), origin(std::move(o)) {
        // WebKit lets a scheme request be finished after its callback returns, provided a
        // reference keeps it alive until then.
        g_object_ref(request);
        g_weak_ref_init(&view, v);
    }
    ~PendingRequest() {
        g_weak_ref_clear(&view);
        g_object_unref(request);
    }
    // GLib tracks a GWeakRef by its address, so a memberwise copy would break it and also release
    // the request twice.
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
};

void finish_with_body(WebKitURISchemeRequest* request, const std::string& origin, const std::string& body) {
    // g_bytes_new copies the body, so the stream stays valid after the caller's string is gone.
    g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Echoing the sender lets that page read its answer (a refusal, for other origins).
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void refuse(WebKitURISchemeRequest* request, const char* why) {
    // Finishing with an error fails the load itself: the page gets no body to read, unlike a
    // failure sent through finish_with_body.
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace

WebKitWindow::WebKitWindow(Options options, MainThread& main_thread, EventHub& events)
    : m_options(std::move(options)), m_main_thread(main_thread), m_events(events) {
    const WindowSettings& config = m_options.settings.window;
    m_context = webkit_web_context_new();
    // One page that stays loaded: no back-forward or large memory cache to keep pages around.
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The context keeps this pointer for its callback, so the window object must stay at one
    // address; the class is not copyable.
    webkit_web_context_register_uri_scheme(m_context, std::string(bridge_transport::kScheme).c_str(),
                                           &WebKitWindow::on_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    // Secure, so an https dashboard may call it without mixed-content blocking.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(bridge_transport::kScheme).c_str());
    if (m_options.automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(&WebKitWindow::on_automation_started), this);
    }

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    for (const auto& source : m_options.user_scripts) {
        // The two null lists set no URL filter, so the script runs on pages of every address.
        g_autoptr(WebKitUserScript) script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
    }
    // These three properties can be set only while the view is being constructed, hence
    // g_object_new. The new view's reference is floating until the window's container takes it
    // over below.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                                          content, "is-controlled-by-automation", gboolean(m_options.automation),
                                          nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!config.hardware_acceleration) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    // No page opens a window of its own (window.open, a middle click): the link opener is the
    // one way out of this window.
    g_signal_connect(m_view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }), nullptr);
    // The view asks to close (a WebDriver ending its session, a script closing the page).
    g_signal_connect(m_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<WebKitWindow*>(self)->close();
                     }), this);
    g_signal_connect(m_view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         // FALSE leaves other decisions, such as ordinary navigation, to WebKit's
                         // default; TRUE says this one is settled.
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }), nullptr);
    g_signal_connect(m_view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // At commit the new document replaces the old one, so listeners the old
                         // page registered have nobody left to receive their events.
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebKitWindow*>(self)->m_events.forget_listeners(*static_cast<WebKitWindow*>(self));
                     }), this);
    // The press that starts a drag of the page's own title bar.
    g_signal_connect(m_view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                         // GTK sends double and triple clicks through this signal too, as extra
                         // events of other types; only the plain press is kept.
                         if (event->type == GDK_BUTTON_PRESS) {
                             static_cast<WebKitWindow*>(self)->remember_press(event);
                         }
                         return FALSE;
                     }), this);
    g_signal_connect(m_view, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                         // Once the button is up, a late start_dragging finds no press and returns
                         // false.
                         static_cast<WebKitWindow*>(self)->m_press.reset();
                         return FALSE;
                     }), this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // GDK_HINT_MIN_SIZE makes GTK read only the two minimum fields; the other zeros in hints are
    // not taken as limits.
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
    set_window_icon(GTK_WINDOW(m_window), m_options.settings.identifier);
    gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                         // Kept because is_minimized reads it; it changes only when the window
                         // system reports a new state, not when minimize() is called.
                         static_cast<WebKitWindow*>(self)->m_state = event->new_window_state;
                         return FALSE;
                     }), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* window = static_cast<WebKitWindow*>(self);
                         // The hub lets go of the view before the pointers are cleared, and
                         // on_closed runs last, so a close() made from that callback finds no
                         // window and does nothing.
                         window->m_events.remove_view(*window);
                         window->m_window = nullptr;
                         window->m_view = nullptr;
                         if (window->m_options.on_closed) window->m_options.on_closed();
                     }), this);
    m_events.add_view(*this);
    // Built last because it is given the finished context and view. The hooks capture this, so the
    // destructor drops the recovery before anything else.
    m_recovery = std::make_unique<PageRecovery>(
        m_context, m_view, m_main_thread, m_options.settings.dashboard_url,
        PageRecovery::Hooks{[this] { close(); }, [this] { minimize(); }, [this] { start_dragging(); },
                            [this] { m_events.forget_listeners(*this); }, [this] { return prefers_dark(); }});
}

WebKitWindow::~WebKitWindow() {
    m_recovery.reset();
    // Destroying a window that is still open runs the destroy handler, so on_closed can be called
    // from here. After an earlier close m_window is null and this is skipped.
    if (m_window) gtk_widget_destroy(m_window);
    if (m_context) g_object_unref(m_context);
}

void WebKitWindow::show() {
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

void WebKitWindow::present() {
    // Also restores the window from the task bar; a desktop that prevents focus stealing may
    // only mark it as wanting attention.
    gtk_window_present(GTK_WINDOW(m_window));
}

void WebKitWindow::load(const std::string& url) { webkit_web_view_load_uri(m_view, url.c_str()); }

void WebKitWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    // A driver asks for this browser by this name and version.
    const AppSettings& settings = static_cast<WebKitWindow*>(self)->m_options.settings;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, settings.product_name.c_str());
    webkit_application_info_set_version(info, DRUVANTA_VERSION_MAJOR, DRUVANTA_VERSION_MINOR, DRUVANTA_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference to the info, so the one made here is given back.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&WebKitWindow::on_automation_create_view), self);
}

WebKitWebView* WebKitWindow::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    // The driver gets the view already on screen instead of a new one; WebKit requires it to have
    // been constructed as controlled by automation.
    return static_cast<WebKitWindow*>(self)->m_view;
}

void WebKitWindow::on_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WebKitWindow*>(self)->handle_request(request);
}

void WebKitWindow::handle_request(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // Image loads and no-cors posts carry no Origin: nothing identifies their sender.
    if (!origin) return refuse(request, "page call without an Origin");
    if (!m_surface) return refuse(request, "the shell is not ready");
    // A request from any view other than m_view is passed on with a null sender, and
    // page_call_from_request decides what becomes of it.
    auto call = page_call_from_request(webkit_uri_scheme_request_get_uri(request), origin,
                                       view == m_view ? this : nullptr, m_options.settings.window.label);
    if (!call) {
        // Runs nothing; the text tells the page why.
        return finish_with_body(request, origin, bridge_transport::response_body(Answer::failure(call.error())));
    }

    // Shared by the two nested callbacks below. The request is released when the last of them is
    // gone, whether or not an answer was sent.
    auto pending = std::make_shared<PendingRequest>(request, view, origin);
    MainThread& main_thread = m_main_thread;
    m_surface->handle(*call, [pending, &main_thread](Answer answer) {
        // Answers of background tasks come from their threads: finish on the main loop, in order.
        main_thread.post([pending, answer = std::move(answer)] {
            // g_weak_ref_get returns a strong reference or null, so the view cannot vanish while
            // the answer is being sent; alive gives that reference back at the end.
            g_autoptr(GObject) alive = G_OBJECT(g_weak_ref_get(&pending->view));
            if (!alive) return;
            finish_with_body(pending->request, pending->origin, bridge_transport::response_body(answer));
        });
    });
}

void WebKitWindow::close() {
    // Only asks for the close: GTK delivers a delete event later from the main loop and, with no
    // handler for it here, destroys the window then.
    if (m_window) gtk_window_close(GTK_WINDOW(m_window));
}
void WebKitWindow::minimize() { gtk_window_iconify(GTK_WINDOW(m_window)); }
void WebKitWindow::maximize() { gtk_window_maximize(GTK_WINDOW(m_window)); }
void WebKitWindow::unmaximize() { gtk_window_unmaximize(GTK_WINDOW(m_window)); }
void WebKitWindow::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }

void WebKitWindow::remember_press(const GdkEventButton* event) {
    m_press = Press{event->button, event->x_root, event->y_root, event->time};
}

bool WebKitWindow::start_dragging() {
    // A move can start only while the primary button is held, as remembered from the view's press
    // event.
    if (!m_press || m_press->button != GDK_BUTTON_PRIMARY) return false;
    // The move starts from the press's screen position, cut to whole pixels (812.6 becomes 812),
    // and carries the press's own time so the window system can match it to that click.
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), gint(m_press->button), gint(m_press->x_root),
                               gint(m_press->y_root), m_press->time);
    // The window system takes over the pointer during the move, so the view may never see the
    // release; clearing here makes the next drag need a new press.
    m_press.reset();
    return true;
}

bool WebKitWindow::is_maximized() const { return m_window && gtk_window_is_maximized(GTK_WINDOW(m_window)); }
bool WebKitWindow::is_minimized() const { return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0; }

WindowControls::Size WebKitWindow::inner_size() const {
    int width = 0, height = 0;
    // In GTK's logical pixels: a width of 1200 at scale factor 2 covers 2400 device pixels. After
    // the window is destroyed the answer is 0 by 0.
    if (m_window) gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    return {width, height};
}

WindowControls::Position WebKitWindow::outer_position() const {
    int x = 0, y = 0;
    if (m_window) gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    return {x, y};
}

double WebKitWindow::scale_factor() const { return m_window ? gtk_widget_get_scale_factor(m_window) : 1.0; }

bool WebKitWindow::prefers_dark() const {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    g_autofree char* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    // The explicit setting wins; the theme's name is looked at only without it.
    if (prefer_dark) return true;
    if (!theme) return false;
    // Lowered because the suffix test is case-sensitive: "Adwaita-Dark" becomes "adwaita-dark" and
    // matches, while "Darkly" does not, since only the ending counts.
    g_autofree char* lowered = g_ascii_strdown(theme, -1);
    return g_str_has_suffix(lowered, "-dark") || g_str_has_suffix(lowered, ":dark");
}

std::string WebKitWindow::title() const {
    const char* text = m_window ? gtk_window_get_title(GTK_WINDOW(m_window)) : nullptr;
    return text ? text : "";
}

std::string WebKitWindow::label() const { return m_options.settings.window.label; }

std::string WebKitWindow::current_url() const {
    // WebKit has no address before the first load; that and a closed window both give an empty
    // string.
    const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    return uri ? uri : "";
}

void WebKitWindow::run_script(const std::string& script) {
    if (!m_view) return;
    // Runs in the page's own script world. With no callback given, the script's result and any
    // error it throws are dropped.
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace druvanta::linux_shell
