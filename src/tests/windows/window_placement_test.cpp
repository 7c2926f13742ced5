// Where the window opens and how small it may get, per monitor scale and work area.
#include <gtest/gtest.h>

#include "window_placement.hpp"

namespace druvanta::windows {
namespace {

TEST(WindowPlacementTest, OpensAtTheScaledSizeCentredAndClampedToTheWorkArea) {
    struct Case {
        const char* name;
        unsigned dpi;
        PixelRect work_area;
        PixelRect expected;
    };
    const Case cases[] = {
        {"96 DPI, room enough", 96, {0, 0, 1920, 1040}, {240, 70, 1680, 970}},
        {"120 DPI", 120, {0, 0, 2560, 1400}, {380, 137, 2180, 1262}},
        // 2160 x 1350 would run off the screen.
        {"144 DPI, clamped", 144, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
        {"a second monitor left of the first, taskbar on top", 96, {-1920, 40, 0, 1080}, {-1680, 110, -240, 1010}},
        {"only the width too large", 96, {0, 0, 1366, 1000}, {0, 50, 1366, 950}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(initial_placement({1440, 900}, c.dpi, c.work_area), c.expected);
    }
}

TEST(WindowPlacementTest, TheMinimumScalesButNeverExceedsTheWorkArea) {
    EXPECT_EQ(minimum_size({1024, 700}, 96, {0, 0, 1920, 1040}), (PixelSize{1024, 700}));
    EXPECT_EQ(minimum_size({1024, 700}, 120, {0, 0, 1920, 1040}), (PixelSize{1280, 875}));
    // 1536 x 1050 at 144 DPI: the height would push the window off a 1040-pixel work area.
    EXPECT_EQ(minimum_size({1024, 700}, 144, {0, 0, 1920, 1040}), (PixelSize{1536, 1040}));
}

TEST(WindowPlacementTest, LogicalLengthsRoundToTheNearestPixel) {
    EXPECT_EQ(scaled(1440, 96), 1440);
    EXPECT_EQ(scaled(1024, 144), 1536);
    EXPECT_EQ(scaled(700, 168), 1225);
    EXPECT_EQ(scaled(1, 143), 1);   // 1.49
    EXPECT_EQ(scaled(1, 144), 2);   // 1.5
}

}  // namespace
}  // namespace druvanta::windows
