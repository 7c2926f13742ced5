#include "page_recovery.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "recovery_messages.hpp"

namespace druvanta::linux_shell {

namespace {

namespace text = messages::recovery;
using recovery::Report;
using recovery::Trouble;

Trouble trouble_of(const GError* error) {
    if (error->domain == G_RESOLVER_ERROR) return Trouble::NameNotFound;
    if (error->domain != G_IO_ERROR) return Trouble::Unreachable;
    switch (error->code) {
    case G_IO_ERROR_HOST_NOT_FOUND: return Trouble::NameNotFound;
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_CANCELLED: return Trouble::TimedOut;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE: return Trouble::Offline;
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED: return Trouble::ConnectionReset;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return Trouble::ProxyRefused;
    default: return Trouble::Unreachable;
    }
}

// A load that ended because another took its place: nothing failed that the user needs to hear
// about. The engine reports that as its own cancellation; a cancellation of the I/O beneath is the
// network stack giving up on a silent server, and left to the engine it would show a bare
// "Operation was cancelled" with no way on.
bool superseded(const GError* error) { return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED); }

std::string detail_of(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return std::string(text::kGivenUpWithoutAnswer);
    return error->message;
}

std::string certificate_problems(GTlsCertificateFlags flags) {
    const std::pair<GTlsCertificateFlags, std::string_view> known[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, text::kCertificateUnknownAuthority},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, text::kCertificateWrongHost},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, text::kCertificateNotYetValid},
        {G_TLS_CERTIFICATE_EXPIRED, text::kCertificateExpired},
        {G_TLS_CERTIFICATE_REVOKED, text::kCertificateRevoked},
        {G_TLS_CERTIFICATE_INSECURE, text::kCertificateInsecure},
    };
    std::string problems;
    for (const auto& [flag, words] : known) {
        if (!(flags & flag)) continue;
        if (!problems.empty()) problems += "; ";
        problems += words;
    }
    return text::certificate_refused(problems.empty() ? text::kCertificateOther : problems);
}

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return text::kPageProcessCrashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return text::kPageProcessOutOfMemory;
    default: return text::kPageProcessEnded;
    }
}

}  // namespace

PageRecovery::PageRecovery(WebKitWebContext* context, WebKitWebView* view, MainThread& main_thread,
                           std::string dashboard_url, Hooks hooks)
    : m_view(WEBKIT_WEB_VIEW(g_object_ref(view))), m_main_thread(main_thread), m_dashboard_url(std::move(dashboard_url)),
      m_hooks(std::move(hooks)),
      m_flow(main_thread, m_dashboard_url,
             recovery::PageRecoveryFlow::Effects{
                 [this](const std::string& html) {
                     // The page's own address is both the one shown and the document's, so its
                     // origin is its own.
                     const std::string address(recovery::kPageAddress);
                     webkit_web_view_load_alternate_html(m_view, html.c_str(), address.c_str(), address.c_str());
                 },
                 [this] { webkit_web_view_load_uri(m_view, m_dashboard_url.c_str()); },
                 [this](std::chrono::milliseconds delay) { start_retry_timer(delay); },
                 [this] { cancel_retry(); },
                 [this] { if (m_hooks.close) m_hooks.close(); },
                 [this] { if (m_hooks.minimize) m_hooks.minimize(); },
                 [this] { if (m_hooks.start_dragging) m_hooks.start_dragging(); },
                 [this] { if (m_hooks.page_gone) m_hooks.page_gone(); },
                 [this] { return m_hooks.prefers_dark && m_hooks.prefers_dark(); },
             }) {
    // Nothing is served under the page's scheme: the page itself is loaded from memory, and a
    // request from any page (a frame, a fetch, a navigation) gets an error.
    webkit_web_context_register_uri_scheme(
        context, std::string(recovery::kScheme).c_str(),
        +[](WebKitURISchemeRequest* request, gpointer) {
            g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not served");
            webkit_uri_scheme_request_finish_error(request, error);
        },
        nullptr, nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(&PageRecovery::on_load_failed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&PageRecovery::on_tls_errors), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&PageRecovery::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageRecovery::on_process_terminated), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&PageRecovery::on_decide_policy), this);
    m_monitor = g_network_monitor_get_default();
    if (m_monitor) {
        m_monitor_handler = g_signal_connect(m_monitor, "network-changed",
                                             G_CALLBACK(&PageRecovery::on_network_changed), this);
    }
}

PageRecovery::~PageRecovery() {
    cancel_retry();
    stop_watching_for_an_answer();
    if (m_monitor && m_monitor_handler) g_signal_handler_disconnect(m_monitor, m_monitor_handler);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_unref(m_view);
}

gboolean PageRecovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->stop_watching_for_an_answer();
    if (superseded(error)) {
        self->m_flow.superseded();
        return FALSE;
    }
    if (error->domain == WEBKIT_POLICY_ERROR) {
        // The window turned the page's answer away: an error status.
        if (auto turned_away = std::exchange(self->m_turned_away, std::nullopt)) {
            self->show(std::move(*turned_away));
            return TRUE;
        }
        // A load of the main frame that ended on an address off the web was a server's redirect
        // there, turned away by the window (its own scheme) or by the engine (about:, data:).
        // The app's own page, which the window never turns away, never fails into itself.
        const bool redirect_turned_away = uri && self->m_turned_away_redirect == uri;
        if (uri && !recovery::is_web_address(uri) && (redirect_turned_away || !recovery::is_own_scheme(uri))) {
            self->m_flow.redirected_off_the_web(self->m_load_address, uri);
            return TRUE;
        }
        // Another turn of the window's own (a navigation it refused, a download).
        self->m_flow.superseded();
        return FALSE;
    }
    // The app's own page never fails into itself.
    if (recovery::is_own_scheme(uri)) return TRUE;
    self->show({trouble_of(error), uri, detail_of(error)});
    return TRUE;
}

gboolean PageRecovery::on_tls_errors(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                                     gpointer data) {
    // Never a way past it: the page says why and offers Retry only.
    static_cast<PageRecovery*>(data)->show({Trouble::Untrusted, uri, certificate_problems(flags)});
    return TRUE;
}

void PageRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const bool own = uri && std::string_view(uri) == recovery::kPageAddress;
    if (event == WEBKIT_LOAD_STARTED && !own) {
        self->m_load_address = uri ? uri : "";
        self->m_turned_away.reset();
        self->m_turned_away_redirect.clear();
        self->m_flow.load_started();
        self->watch_for_an_answer();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        self->stop_watching_for_an_answer();
        self->m_flow.committed(own);
    } else if (event == WEBKIT_LOAD_FINISHED && !own) {
        self->m_flow.loaded();
    }
}

void PageRecovery::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    static_cast<PageRecovery*>(data)->m_flow.page_process_died(termination_reason(reason), std::chrono::steady_clock::now());
}

gboolean PageRecovery::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return self->turn_away_error_status(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
    if (!target || self->m_flow.navigation_allowed({target, redirect})) return FALSE;
    if (redirect) self->m_turned_away_redirect = target;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

bool PageRecovery::turn_away_error_status(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = webkit_uri_response_get_uri(response);
    const guint status = webkit_uri_response_get_status_code(response);
    if (!uri || !recovery::is_web_address(uri) || status < 400) return false;
    // An error status for the page itself: its document never begins, so nothing of it runs and
    // no page bridge is put into it. The engine ends the load next; the app's page follows.
    const char* reason = soup_status_get_phrase(status);
    m_turned_away = Report{Trouble::HttpError, uri, text::http_status(status, reason ? reason : "")};
    m_flow.load_failing();
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

void PageRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    if (available) static_cast<PageRecovery*>(data)->m_flow.network_came_back();
}

void PageRecovery::show(Report report) {
    stop_watching_for_an_answer();
    m_flow.cannot_show(std::move(report));
}

void PageRecovery::start_retry_timer(std::chrono::milliseconds delay) {
    cancel_retry();
    m_retry_source = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delay.count()), +[](gpointer data) -> gboolean {
        auto* self = static_cast<PageRecovery*>(data);
        self->m_retry_source = 0;
        self->m_flow.retry_timer_fired();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void PageRecovery::watch_for_an_answer() {
    stop_watching_for_an_answer();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(kPageAnswerLimit).count();
    m_answer_source = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(milliseconds), +[](gpointer data) -> gboolean {
        auto* self = static_cast<PageRecovery*>(data);
        self->m_answer_source = 0;
        const char* uri = webkit_web_view_get_uri(self->m_view);
        Report report{Trouble::TimedOut, uri ? uri : self->m_dashboard_url,
                      text::no_answer_within(int(kPageAnswerLimit.count()))};
        // The load it stops ends as cancelled, which shows nothing of its own.
        webkit_web_view_stop_loading(self->m_view);
        self->show(std::move(report));
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void PageRecovery::stop_watching_for_an_answer() {
    if (m_answer_source) g_source_remove(std::exchange(m_answer_source, 0));
}

void PageRecovery::cancel_retry() {
    if (m_retry_source) g_source_remove(std::exchange(m_retry_source, 0));
}

}  // namespace druvanta::linux_shell
