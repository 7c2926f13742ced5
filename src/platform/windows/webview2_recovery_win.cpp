// The window when the dashboard cannot be shown: the app's own page in place of a failed load,
// an error status or a page process that keeps dying, with its buttons as navigations the window
// turns away and acts on, and retries on the window's own timer.
// Winsock before windows.h: the standard HTTP reasons come with the HTTP client's header.
#include <winsock2.h>

#include "webview2_window.hpp"

#include <utility>

#include "druvanta/utf16.hpp"
#include "http_response.hpp"
#include "recovery_messages.hpp"
#include "webview2_messages.hpp"

namespace druvanta::windows_shell {

using namespace webview2;

namespace {

namespace text = druvanta::messages::recovery;
namespace failure = webview2::messages::load_failure;
using recovery::Report;
using recovery::Trouble;

// What the app's page says of a load the runtime reported failed. Certificates are never
// offered a way past: the page has Retry only.
Report report_of(COREWEBVIEW2_WEB_ERROR_STATUS status, std::string address) {
    const auto untrusted = [&](std::string_view problem) {
        return Report{Trouble::Untrusted, std::move(address), text::certificate_refused(problem)};
    };
    const auto report = [&](Trouble trouble, std::string_view detail) {
        return Report{trouble, std::move(address), std::string(detail)};
    };
    switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT: return untrusted(text::kCertificateWrongHost);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED: return untrusted(text::kCertificateExpired);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED: return untrusted(text::kCertificateRevoked);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return untrusted(text::kCertificateOther);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS: return report(Trouble::Unreachable, failure::kClientCertificate);
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return report(Trouble::Unreachable, failure::kServerUnreachable);
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return report(Trouble::TimedOut, failure::kTimeout);
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE: return report(Trouble::Unreachable, failure::kInvalidResponse);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return report(Trouble::ConnectionReset, failure::kConnectionAborted);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return report(Trouble::ConnectionReset, failure::kConnectionReset);
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return report(Trouble::Offline, failure::kDisconnected);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return report(Trouble::Unreachable, failure::kCannotConnect);
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return report(Trouble::NameNotFound, failure::kNameNotResolved);
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED: return report(Trouble::Unreachable, failure::kRedirectFailed);
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
        return report(Trouble::Unreachable, failure::kCredentialsRequired);
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
        return report(Trouble::ProxyRefused, failure::kProxyCredentialsRequired);
    default: return report(Trouble::Unreachable, failure::other(static_cast<int>(status)));
    }
}

template <typename Interface>
ComPtr<Interface> query(IUnknown* object) {
    ComPtr<Interface> result;
    if (object != nullptr) object->QueryInterface(Interface::iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

}  // namespace

void WebView2Window::watch_navigations() {
    m_recovery = std::make_unique<recovery::PageRecoveryFlow>(
        m_main_thread, m_options.settings.dashboard_url,
        recovery::PageRecoveryFlow::Effects{
            [this](const std::string& html) { show_own_page(html); },
            [this] { navigate(m_options.settings.dashboard_url); },
            [this](std::chrono::milliseconds delay) { start_retry_timer(delay); },
            [this] { stop_retry_timer(); },
            [this] { close(); },
            [this] { minimize(); },
            [this] { start_dragging(); },
            [this] { if (m_events != nullptr) m_events->forget_listeners(*this); },
            [this] { return prefers_dark(); },
        });
    EventRegistrationToken token{};
    m_view->add_NavigationStarting(callback<ICoreWebView2NavigationStartingEventHandler>(
                                       [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                           return on_navigation_starting(args);
                                       }).Get(),
                                   &token);
    m_view->add_NavigationCompleted(callback<ICoreWebView2NavigationCompletedEventHandler>(
                                        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                            return on_navigation_completed(args);
                                        }).Get(),
                                    &token);
}

HRESULT WebView2Window::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri_text = nullptr;
    UINT64 id = 0;
    BOOL redirected = FALSE;
    if (FAILED(args->get_Uri(&uri_text)) || FAILED(args->get_NavigationId(&id)) ||
        FAILED(args->get_IsRedirected(&redirected))) {
        return S_OK;
    }
    const std::string target = utf8_from_utf16(take_string(uri_text));
    if (!redirected && std::exchange(m_own_page_asked, false)) {
        // The app's page, loaded from memory: no address of the network is involved.
        m_own_navigation = id;
        return S_OK;
    }
    const auto under_way = m_navigations.find(id);
    if (!m_recovery->navigation_allowed({target, redirected != FALSE})) {
        args->put_Cancel(TRUE);
        // A server sent the load under way off the web: the app's page says so when it ends.
        if (redirected && under_way != m_navigations.end()) under_way->second.turned_away = target;
        return S_OK;
    }
    if (redirected && under_way != m_navigations.end()) {
        under_way->second.address = target;
        return S_OK;
    }
    m_navigations[id] = Navigation{target, std::nullopt};
    m_recovery->load_started();
    return S_OK;
}

void WebView2Window::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 id = 0;
    if (!m_recovery || FAILED(args->get_NavigationId(&id))) return;
    const bool own = id != 0 && id == m_own_navigation;
    m_recovery->committed(own);
    // The runtime tells a document's status only when its navigation completes: until then its
    // calls wait. The app's page has no status to wait for (and is of no origin that may call).
    m_calls_gate.document_began();
    m_document_navigation = own ? 0 : id;
    if (own) m_calls_gate.status_known(false);
}

HRESULT WebView2Window::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success)) ||
        FAILED(args->get_WebErrorStatus(&status))) {
        return S_OK;
    }
    if (id != 0 && id == m_own_navigation) {
        m_own_navigation = 0;
        return S_OK;
    }
    int http_status = 0;
    if (const auto with_status = query<ICoreWebView2NavigationCompletedEventArgs2>(args)) {
        with_status->get_HttpStatusCode(&http_status);
    }
    if (id != 0 && id == m_document_navigation) {
        // The document that began has its status: an error status gets no call run, ever.
        m_document_navigation = 0;
        m_calls_gate.status_known(http_status > 0 ? http_status >= 400 : !success);
    }
    const auto found = m_navigations.find(id);
    if (found == m_navigations.end()) return S_OK;  // turned away as it started
    const Navigation navigation = std::move(found->second);
    m_navigations.erase(found);
    const std::string& address = navigation.address;

    if (navigation.turned_away) {
        m_recovery->redirected_off_the_web(address, *navigation.turned_away);
    } else if (http_status >= 400) {
        // An error status for the page itself, whether or not the runtime counts the load a success.
        const auto reason = standard_reason(http_status);
        m_recovery->cannot_show({Trouble::HttpError, address, text::http_status(static_cast<unsigned>(http_status), reason.value_or(""))});
    } else if (success) {
        m_recovery->loaded();
    } else if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
        m_recovery->superseded();
    } else {
        m_recovery->cannot_show(report_of(status, address));
    }
    return S_OK;
}

void WebView2Window::show_own_page(const std::string& html) {
    if (!m_view) return;
    m_own_page_asked = SUCCEEDED(m_view->NavigateToString(utf16_from_utf8(html).c_str()));
}

// The window's own timer is enough for the automatic retries: each one tries the dashboard itself,
// so no network-list notification is needed to find out that the network came back.
void WebView2Window::start_retry_timer(std::chrono::milliseconds delay) {
    if (m_window != nullptr) ::SetTimer(m_window, kRetryTimer, static_cast<UINT>(delay.count()), nullptr);
}

void WebView2Window::stop_retry_timer() {
    if (m_window != nullptr) ::KillTimer(m_window, kRetryTimer);
}

void WebView2Window::retry_timer_fired() {
    stop_retry_timer();
    if (m_recovery) m_recovery->retry_timer_fired();
}

}  // namespace druvanta::windows_shell
