#pragma once

#include <cstdint>
#include <string>

namespace druvanta {

// What the built-in commands need of the window platform. Called on the main thread only.
class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void close() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void toggle_maximize() = 0;
    // Moves the window with the pointer from the button press that is still held; false when
    // no primary button is held down on the page.
    virtual bool start_dragging() = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    struct Size { int width; int height; };
    struct Position { int x; int y; };
    virtual Size inner_size() const = 0;
    virtual Position outer_position() const = 0;
    virtual double scale_factor() const = 0;
    virtual bool prefers_dark() const = 0;
    virtual std::string title() const = 0;
};

// Hands addresses to the desktop. Returns at once; the desktop opens them in the background.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void open_url(const std::string& url) = 0;
    virtual void reveal_item_in_dir(const std::string& path) = 0;
};

}  // namespace druvanta
