#include "builtin_commands.hpp"

#include <array>

namespace druvanta {

namespace {

constexpr bool kGranted = true;
constexpr bool kRefused = false;

constexpr std::array kTable = {
    BuiltinEntry{"window.close", Builtin::WindowClose, kGranted},
    BuiltinEntry{"window.minimize", Builtin::WindowMinimize, kGranted},
    BuiltinEntry{"window.maximize", Builtin::WindowMaximize, kGranted},
    BuiltinEntry{"window.unmaximize", Builtin::WindowUnmaximize, kGranted},
    BuiltinEntry{"window.toggle_maximize", Builtin::WindowToggleMaximize, kGranted},
    BuiltinEntry{"window.start_dragging", Builtin::WindowStartDragging, kGranted},
    BuiltinEntry{"window.is_maximized", Builtin::WindowIsMaximized, kGranted},
    BuiltinEntry{"window.is_minimized", Builtin::WindowIsMinimized, kGranted},
    BuiltinEntry{"window.inner_size", Builtin::WindowInnerSize, kGranted},
    BuiltinEntry{"window.outer_position", Builtin::WindowOuterPosition, kGranted},
    BuiltinEntry{"window.scale_factor", Builtin::WindowScaleFactor, kGranted},
    BuiltinEntry{"window.theme", Builtin::WindowTheme, kGranted},
    BuiltinEntry{"window.title", Builtin::WindowTitle, kGranted},
    BuiltinEntry{"app.name", Builtin::AppName, kGranted},
    BuiltinEntry{"app.version", Builtin::AppVersion, kGranted},
    BuiltinEntry{"event.listen", Builtin::EventListen, kGranted},
    BuiltinEntry{"event.unlisten", Builtin::EventUnlisten, kGranted},
    BuiltinEntry{"event.emit", Builtin::EventEmit, kGranted},
    BuiltinEntry{"opener.open_url", Builtin::OpenerOpenUrl, kGranted},
    BuiltinEntry{"opener.reveal_item_in_dir", Builtin::OpenerRevealItemInDir, kGranted},
    BuiltinEntry{"deep_link.get_current", Builtin::DeepLinkGetCurrent, kGranted},
    BuiltinEntry{"window.set_title", Builtin::WindowSetTitle, kRefused},
    BuiltinEntry{"window.set_size", Builtin::WindowSetSize, kRefused},
    BuiltinEntry{"window.set_min_size", Builtin::WindowSetMinSize, kRefused},
    BuiltinEntry{"window.set_position", Builtin::WindowSetPosition, kRefused},
    BuiltinEntry{"window.set_fullscreen", Builtin::WindowSetFullscreen, kRefused},
    BuiltinEntry{"window.set_decorations", Builtin::WindowSetDecorations, kRefused},
    BuiltinEntry{"window.set_always_on_top", Builtin::WindowSetAlwaysOnTop, kRefused},
    BuiltinEntry{"window.hide", Builtin::WindowHide, kRefused},
    BuiltinEntry{"window.show", Builtin::WindowShow, kRefused},
    BuiltinEntry{"window.center", Builtin::WindowCenter, kRefused},
};

}  // namespace

std::span<const BuiltinEntry> builtin_table() { return kTable; }

std::optional<BuiltinEntry> find_builtin(std::string_view name) {
    for (const auto& entry : kTable) {
        if (entry.name == name) return entry;
    }
    return std::nullopt;
}

}  // namespace druvanta
