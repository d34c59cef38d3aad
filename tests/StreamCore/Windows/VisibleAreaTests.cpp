// VisibleAreaTests.cpp
//
// Which screen's visible area a window is fitted within.
#include "StreamCore/Windows/VisibleArea.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {
namespace visible_area_test {
namespace {

// The screen with the largest overlap wins, and the earlier one on a tie. Without any overlap, the
// middle of the window's top edge decides, and failing that the first screen.
TEST(VisibleArea, ChoosesTheScreenAWindowIsOn) {
    const PlaneRect left{0, 25, 1440, 875};
    const PlaneRect right{1440, 0, 1920, 1080};
    const std::vector<PlaneRect> screens{left, right};
    struct Case {
        std::string name;
        PlaneRect window;
        std::vector<PlaneRect> screens;
        std::optional<PlaneRect> expected;
    };
    // The screens meet at x = 1440. The window from 1300 to 2100 has 140 on the left and 660 on
    // the right; the one from 1340 to 1540 has 100 on each. The window without height has its top
    // middle at (1600, 10), which is on the right screen. The strut window ends at y = 24, just
    // above the visible area's start at 25, so it overlaps nothing.
    const Case cases[] = {
        {"inside one screen", {100, 50, 1200, 800}, screens, left},
        {"mostly on the second", {1300, 100, 800, 600}, screens, right},
        {"an equal share keeps the first", {1340, 100, 200, 600}, screens, left},
        {"no overlap (no height): the screen below its top edge's middle", {1500, 10, 200, 0}, screens, right},
        {"on no screen and above all: the first", {5000, -900, 100, 100}, screens, left},
        {"a window in the top strut of the first belongs to it by its grip", {100, 0, 200, 24}, {left}, left},
        {"no screens", {0, 0, 100, 100}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisibleArea::around(c.window, c.screens), c.expected);
    }
}

} // namespace
} // namespace visible_area_test
} // namespace skarvo
