#include "page_recovery_flow.hpp"

#include <utility>

#include "recovery_messages.hpp"

namespace druvanta::recovery {

PageRecoveryFlow::PageRecoveryFlow(MainThread& main_thread, std::string dashboard_url, Effects effects)
    : m_main_thread(main_thread), m_dashboard_url(std::move(dashboard_url)), m_effects(std::move(effects)) {}

void PageRecoveryFlow::cannot_show(Report report) {
    m_load_failed = true;
    m_retries_by_itself = report.trouble != Trouble::KeepsCrashing;
    const bool dark = m_effects.prefers_dark && m_effects.prefers_dark();
    m_loading_token = new_page_token();
    const std::string html = page_html(report, dark ? Theme::Dark : Theme::Light, m_loading_token);
    m_loading_own_page = true;
    m_effects.show_page(html);
    if (m_retries_by_itself) {
        schedule_retry();
    } else {
        cancel_retry();
    }
}

void PageRecoveryFlow::committed(bool own) {
    m_showing_own_page = own && m_loading_own_page;
    m_shown_token = m_showing_own_page ? m_loading_token : std::string();
    if (own) m_loading_own_page = false;
}

void PageRecoveryFlow::loaded() {
    if (m_load_failed || m_showing_own_page) return;
    m_delay.reset();
    cancel_retry();
}

void PageRecoveryFlow::superseded() {
    // A retry that a button of the app's page cut short: the next one is still due.
    if (m_showing_own_page && m_retries_by_itself && !m_retry_pending) schedule_retry();
}

void PageRecoveryFlow::page_process_died(std::string_view reason, std::chrono::steady_clock::time_point now) {
    // Whatever was sent to the dead page is gone with it; the reloaded page reads afresh.
    if (m_effects.page_gone) m_effects.page_gone();
    if (m_crashes.allows_reload(now)) {
        cancel_retry();
        m_loading_own_page = false;
        m_effects.load_dashboard();
        return;
    }
    cannot_show({Trouble::KeepsCrashing, m_dashboard_url, std::string(reason)});
}

bool PageRecoveryFlow::navigation_allowed(const Navigation& navigation) {
    const std::string_view target = navigation.target;
    if (navigation.redirect) return is_web_address(target);
    if (!is_own_scheme(target)) return true;
    if (target == kPageAddress && m_loading_own_page) return true;
    // Any other address of the scheme loads nothing. A button's address acts only when it carries
    // the secret of the app's page the view shows (also while a retry is on its way, or while the
    // page is being shown again with a new reason: the page stays until another one arrives, and
    // its buttons with it). No other document, server or redirect knows that secret.
    if (!m_showing_own_page) return false;
    if (const auto button = action_of(target, m_shown_token)) act(*button);
    return false;
}

void PageRecoveryFlow::redirected_off_the_web(std::string address, std::string_view target) {
    cannot_show({Trouble::HttpError, std::move(address), messages::recovery::redirected_off_the_web(scheme_of(target))});
}

void PageRecoveryFlow::retry_timer_fired() {
    m_retry_pending = false;
    retry_now();
}

void PageRecoveryFlow::network_came_back() {
    if (m_showing_own_page && m_retries_by_itself) retry_now();
}

void PageRecoveryFlow::act(Action action) {
    const auto later = [this](auto work) { m_main_thread.post(m_lifeline.guard([this, work] { work(*this); })); };
    switch (action) {
    case Action::Retry: later([](PageRecoveryFlow& flow) { flow.retry_now(); }); break;
    case Action::Close: later([](PageRecoveryFlow& flow) { if (flow.m_effects.close) flow.m_effects.close(); }); break;
    case Action::Minimize: later([](PageRecoveryFlow& flow) { if (flow.m_effects.minimize) flow.m_effects.minimize(); }); break;
    // At once, while the press that started it is still held.
    case Action::Drag: if (m_effects.start_dragging) m_effects.start_dragging(); break;
    }
}

void PageRecoveryFlow::retry_now() {
    cancel_retry();
    m_effects.load_dashboard();
}

void PageRecoveryFlow::schedule_retry() {
    cancel_retry();
    m_retry_pending = true;
    m_effects.start_retry_timer(std::chrono::duration_cast<std::chrono::milliseconds>(m_delay.next()));
}

void PageRecoveryFlow::cancel_retry() {
    if (!std::exchange(m_retry_pending, false)) return;
    if (m_effects.stop_retry_timer) m_effects.stop_retry_timer();
}

}  // namespace druvanta::recovery
