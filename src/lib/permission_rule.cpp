/*
 * Decides whether a page call may run by matching two things exactly: the label of the window it
 * came from and the origin it was sent with. The dashboard's URL is reduced to an origin once,
 * when the rule is made; check then sorts by kind of call and compares the caller only for
 * commands and granted built-ins.
 */
#include "permission_rule.hpp"


namespace druvanta {

PermissionRule::PermissionRule(std::string window_label, Origin dashboard)
    : m_window_label(std::move(window_label)), m_dashboard(std::move(dashboard)) {}

std::optional<PermissionRule> PermissionRule::for_dashboard(std::string window_label,
                                                            std::string_view dashboard_url) {
    auto origin = parse_origin(dashboard_url);
    if (!origin) return std::nullopt;
    return PermissionRule(std::move(window_label), std::move(*origin));
}

bool PermissionRule::admits(const Caller& caller) const {
    // A caller without an Origin header is turned away even when its window label matches.
    return caller.origin_header && admits(caller.window_label, *caller.origin_header);
}

// parse_origin reads a page's URL and an Origin header alike.
bool PermissionRule::admits(std::string_view window_label, std::string_view page_url) const {
    if (window_label != m_window_label) return false;
    const auto origin = parse_origin(page_url);
    return origin && *origin == m_dashboard;
}

Verdict PermissionRule::check(const Caller& caller, PageCallKind kind) const {
    switch (kind) {
    case PageCallKind::Unknown: return Verdict::NotChecked;
    case PageCallKind::RefusedBuiltin: return Verdict::Refused;
    case PageCallKind::Command:
    case PageCallKind::GrantedBuiltin: break;
    }
    return admits(caller) ? Verdict::Allowed : Verdict::Refused;
}

}  // namespace druvanta
