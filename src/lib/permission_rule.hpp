#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "origin.hpp"
#include "page_call_kind.hpp"

namespace druvanta {

// Who sent a page call, as the window platform observed it (never as the page claims).
struct Caller {
    std::string window_label;
    std::optional<std::string> origin_header;  // the Origin the engine set for the frame
};

enum class Verdict {
    Allowed,      // a granted command from the dashboard in the main window
    Refused,      // a command or built-in the caller may not run: "not allowed by ACL"
    NotChecked,   // neither a command nor a built-in: the dispatcher decides
};

// One permission set: the window "main", pages of the dashboard's origin only, all twelve
// commands and the granted built-ins.
class PermissionRule {
public:
    PermissionRule(std::string window_label, Origin dashboard);

    // dashboard_url must be an http or https URL; none otherwise.
    static std::optional<PermissionRule> for_dashboard(std::string window_label, std::string_view dashboard_url);

    // Whether the caller may receive events and call granted commands at all.
    bool admits(const Caller& caller) const;
    bool admits(std::string_view window_label, std::string_view page_url) const;

    Verdict check(const Caller& caller, PageCallKind kind) const;

    const Origin& dashboard() const { return m_dashboard; }

private:
    std::string m_window_label;
    Origin m_dashboard;
};

}  // namespace druvanta
