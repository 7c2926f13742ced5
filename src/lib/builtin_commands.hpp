#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace druvanta {

// The shell's own commands beside the twelve of the dispatcher. Named "{group}.{action}".
enum class Builtin {
    WindowClose, WindowMinimize, WindowMaximize, WindowUnmaximize, WindowToggleMaximize,
    WindowStartDragging, WindowIsMaximized, WindowIsMinimized, WindowInnerSize, WindowOuterPosition,
    WindowScaleFactor, WindowTheme, WindowTitle,
    AppName, AppVersion,
    EventListen, EventUnlisten, EventEmit,
    OpenerOpenUrl, OpenerRevealItemInDir,
    DeepLinkGetCurrent,
    // Known to the shell but outside the permission set: always refused.
    WindowSetTitle, WindowSetSize, WindowSetMinSize, WindowSetPosition, WindowSetFullscreen,
    WindowSetDecorations, WindowSetAlwaysOnTop, WindowHide, WindowShow, WindowCenter,
};

struct BuiltinEntry {
    std::string_view name;
    Builtin command;
    bool granted;  // inside the permission set of the dashboard
};

// Every built-in command, granted or not. This table is the permission set for built-ins.
std::span<const BuiltinEntry> builtin_table();

// The built-in of exactly that name, if any.
std::optional<BuiltinEntry> find_builtin(std::string_view name);

}  // namespace druvanta
