#include "window_placement.hpp"

#include <algorithm>

namespace druvanta::windows {

int scaled(int logical, unsigned dpi) {
    const long long product = static_cast<long long>(logical) * dpi;
    return static_cast<int>((product + 48) / 96);
}

PixelRect initial_placement(PixelSize logical, unsigned dpi, const PixelRect& work_area) {
    const int width = std::min(scaled(logical.width, dpi), work_area.width());
    const int height = std::min(scaled(logical.height, dpi), work_area.height());
    const int left = work_area.left + (work_area.width() - width) / 2;
    const int top = work_area.top + (work_area.height() - height) / 2;
    return {left, top, left + width, top + height};
}

PixelSize minimum_size(PixelSize logical_minimum, unsigned dpi, const PixelRect& work_area) {
    return {std::min(scaled(logical_minimum.width, dpi), work_area.width()),
            std::min(scaled(logical_minimum.height, dpi), work_area.height())};
}

}  // namespace druvanta::windows
