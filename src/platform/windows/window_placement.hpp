#pragma once

// Where the window opens and how small it may get, in physical pixels, from its logical sizes,
// the monitor's scale and its work area. Pure; any thread.
namespace druvanta::windows {

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// A logical length at dpi (96 is one to one), rounded to the nearest pixel.
int scaled(int logical, unsigned dpi);

// The logical size at dpi, no larger than the work area, centred on it.
PixelRect initial_placement(PixelSize logical, unsigned dpi, const PixelRect& work_area);

// The logical minimum at dpi, no larger than the work area: a minimum the screen cannot hold
// would push the window off it.
PixelSize minimum_size(PixelSize logical_minimum, unsigned dpi, const PixelRect& work_area);

}  // namespace druvanta::windows
