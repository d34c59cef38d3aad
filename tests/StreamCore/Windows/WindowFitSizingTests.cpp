// WindowFitSizingTests.cpp
//
// The sizing rules on the screens and windows the fitter meets: a laptop screen of
// 1440 x 875 visible points below a 25-point menu bar, phones and pads in both orientations,
// windows with minimum sizes, and tiled windows.
#include "StreamCore/Windows/WindowFitSizing.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace skarvo {
namespace {

// Origin first, then width and height, with y growing downwards. The visible area starts at y 25
// and ends at 25 + 875 = 900, the bottom limit that the frame rows run into.
const PlaneRect kScreen{0, 25, 1440, 875};
const PlaneSize kScreenSize{1440, 875};
// Width over height, about 0.462, so a height of 875 asks for a width of about 404.
constexpr double kPhoneAspect = 390.0 / 844.0;

::testing::AssertionResult sameSize(const std::optional<PlaneSize>& got, const std::optional<PlaneSize>& expected) {
    if (got == expected)
        return ::testing::AssertionSuccess();
    // Turns an optional size into text so that a failed row shows both sides, with "nothing"
    // standing for an empty result, which is how the fitter says that no retry is worth making.
    auto show = [](const std::optional<PlaneSize>& s) {
        return s ? std::to_string(s->width) + " x " + std::to_string(s->height) : std::string("nothing");
    };
    return ::testing::AssertionFailure() << "got " << show(got) << ", expected " << show(expected);
}

TEST(WindowFitSizing, TargetSizeKeepsTheAreaShapeAndOnlyScalesDown) {
    struct Case {
        const char* name;
        FitArea area;
        PlaneSize screen;
        PlaneSize expected;
    };
    // The area is multiplied by the device factor, then shrunk uniformly if it exceeds the screen,
    // then rounded. Portrait phone: 390 x 844 times 1.5 is 585 x 1266; 875 / 1266 brings the width
    // to 404.3, so 404. Pad: 1024 x 1366 times 1.25 is 1280 x 1707.5, which shrinks to 656 x 875.
    // The third area value does not enter the result: phones with 3 and with 2 both use 1.5.
    const Case cases[] = {
        {"portrait phone is scaled to the screen height", {390, 844, 3, FitDevice::phone}, kScreenSize, {404, 875}},
        {"landscape phone fits at full factor", {844, 390, 3, FitDevice::phone}, kScreenSize, {1266, 585}},
        {"pad uses its own factor", {1024, 1366, 2, FitDevice::pad}, kScreenSize, {656, 875}},
        {"small area is not enlarged", {100, 100, 2, FitDevice::phone}, kScreenSize, {150, 150}},
        {"wide area is limited by the width", {1200, 300, 2, FitDevice::phone}, kScreenSize, {1440, 360}},
        {"exactly the screen", {960, 583.3333333333334, 2, FitDevice::phone}, kScreenSize, {1440, 875}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowFitSizing::size(c.area, c.screen), c.expected);
    }
    EXPECT_EQ(WindowFitSizing::hostPointsPerPoint(FitDevice::phone), 1.5);
    EXPECT_EQ(WindowFitSizing::hostPointsPerPoint(FitDevice::pad), 1.25);
}

TEST(WindowFitSizing, FrameCentresOnTheOldWindowKeepsItsTopAndStaysOnScreen) {
    struct Case {
        const char* name;
        PlaneSize size;
        PlaneRect around;
        PlaneRect screen;
        PlaneRect expected;
    };
    // Horizontally the new frame shares the old centre: 100 + 1200 / 2 = 700, less half of 404,
    // gives 498; with width 405 it is 497.5, rounded to 498. Vertically the old top is kept unless
    // the frame would leave the screen: 50 + 875 passes the bottom at 900, so the top moves up to
    // 25. When a frame is wider than the screen both sides cannot fit, and the left edge wins: x
    // is 0, not 1440 - 1500 = -60.
    const Case cases[] = {
        {"full-height window goes to the screen top", {404, 875}, {100, 50, 1200, 800}, kScreen, {498, 25, 404, 875}},
        {"top edge kept", {404, 600}, {100, 50, 1200, 800}, kScreen, {498, 50, 404, 600}},
        {"centre rounded half away from zero", {405, 600}, {100, 50, 1200, 800}, kScreen, {498, 50, 405, 600}},
        {"pushed right onto the screen", {600, 400}, {-300, 100, 200, 200}, kScreen, {0, 100, 600, 400}},
        {"pushed left onto the screen", {600, 400}, {1300, 100, 400, 200}, kScreen, {840, 100, 600, 400}},
        {"raised below the menu bar", {600, 400}, {400, 0, 600, 400}, kScreen, {400, 25, 600, 400}},
        {"lifted so the bottom stays on screen", {600, 400}, {400, 700, 600, 400}, kScreen, {400, 500, 600, 400}},
        {"wider than the screen starts at its left", {1500, 400}, {400, 100, 600, 400}, kScreen,
         {0, 100, 1500, 400}},
        {"second screen to the left", {400, 300}, {-1000, 200, 500, 500}, {-1920, 0, 1920, 1080},
         {-950, 200, 400, 300}},
        {"y is not rounded", {400, 300}, {100, 100.25, 500, 500}, kScreen, {150, 100.25, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowFitSizing::frame(c.size, c.around, c.screen), c.expected);
    }
}

TEST(WindowFitSizing, RetryKeepsWhatTheWindowAcceptedAndGivesUpWhenNothingBetterExists) {
    // Big enough that the screen limit plays no part, so those rows show the shape rule alone.
    const PlaneSize large{5000, 5000};
    struct Case {
        const char* name;
        PlaneSize wanted;
        PlaneSize got;
        double aspect;
        PlaneSize screen;
        // Empty means the fitter should settle for what the window took.
        std::optional<PlaneSize> expected;
    };
    // A side that missed its wanted value by more than 2 points is taken as the window's own
    // limit, and the other side is derived from it by the aspect. Height 820 gives 820 x 0.462 =
    // 379 wide; width 540 gives 540 / 1.5 = 360 high. A width of 500 would need a height of about
    // 1082, beyond 875, so nothing is left to try. With both sides larger the result must cover
    // both minimums: 700 / 1.5 is only 467, so height 500 leads and the width becomes 750.
    const Case cases[] = {
        {"took the size", {404, 875}, {404, 875}, kPhoneAspect, kScreenSize, std::nullopt},
        {"within tolerance", {404, 875}, {406, 873}, kPhoneAspect, kScreenSize, std::nullopt},
        {"height short: width follows it", {404, 875}, {404, 820}, kPhoneAspect, kScreenSize, PlaneSize{379, 820}},
        {"width wide: height would follow but screen stops it", {404, 875}, {500, 875}, kPhoneAspect, kScreenSize,
         std::nullopt},
        {"width narrow: height follows", {600, 400}, {540, 400}, 1.5, large, PlaneSize{540, 360}},
        {"both larger: grow uniformly", {600, 400}, {700, 500}, 1.5, large, PlaneSize{750, 500}},
        {"both larger, capped by the screen", {600, 400}, {700, 500}, 1.5, {720, 480}, PlaneSize{720, 480}},
        {"both differ but the width shrank", {600, 400}, {500, 500}, 1.5, large, std::nullopt},
        {"both smaller", {600, 400}, {500, 300}, 1.5, large, std::nullopt},
        {"height short, width capped by the screen", {1000, 600}, {1000, 560}, 3.0, {1440, 900},
         PlaneSize{1440, 560}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameSize(WindowFitSizing::retry(c.wanted, c.got, c.aspect, c.screen), c.expected));
    }
}

TEST(WindowFitSizing, ShapeAndSamenessTolerances) {
    struct ShapeCase {
        const char* name;
        PlaneSize size;
        double aspect;
        bool expected;
    };
    // The shape matches when width over height lies within about 3 % of the aspect, which leaves
    // room for rounded sizes such as 379 x 820. Degenerate input must give false: in the
    // negative-height row the ratio, -1, equals the aspect exactly and is still refused.
    const ShapeCase shapes[] = {
        {"target size", {404, 875}, kPhoneAspect, true},
        {"retried size", {379, 820}, kPhoneAspect, true},
        {"too wide", {500, 875}, kPhoneAspect, false},
        {"2.9 % off still counts", {102.9, 100}, 1.0, true},
        {"3.1 % off does not", {103.1, 100}, 1.0, false},
        {"zero height", {100, 0}, 1.0, false},
        {"negative height", {100, -100}, -1.0, false},
        {"zero aspect", {100, 100}, 0.0, false},
        {"NaN aspect", {100, 100}, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const ShapeCase& c : shapes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowFitSizing::hasShape(c.size, c.aspect), c.expected);
    }

    // The tolerance is 2 points on either side and includes the 2 itself; 2.5 is already a
    // different size.
    EXPECT_TRUE(WindowFitSizing::isSame(PlaneSize{100, 100}, PlaneSize{102, 98}));
    EXPECT_FALSE(WindowFitSizing::isSame(PlaneSize{100, 100}, PlaneSize{102.5, 100}));
    EXPECT_TRUE(WindowFitSizing::isSame(PlaneRect{10, 10, 100, 100}, PlaneRect{12, 8, 102, 98}));
    // One field at a time is out of tolerance here, so a comparison that skipped x, y, width or
    // height would fail on its own entry.
    for (const PlaneRect& off : {PlaneRect{12.5, 10, 100, 100}, PlaneRect{10, 7.5, 100, 100},
                                 PlaneRect{10, 10, 97, 100}, PlaneRect{10, 10, 100, 103}}) {
        EXPECT_FALSE(WindowFitSizing::isSame(PlaneRect{10, 10, 100, 100}, off));
    }
}

TEST(WindowFitSizing, TiledMeansAHalfOrAQuarterButNotTheWholeScreen) {
    struct Case {
        const char* name;
        PlaneRect frame;
        bool tiled;
    };
    // Edges are compared with the screen's edges and its middle lines, x 720 and y 25 + 437.5 =
    // 462.5, with up to 16 points of slack. The first row's right edge is 10 + 715 = 725, 5 off
    // the middle, and still counts as a half. The last two edge rows keep the right edge at 720
    // and move only the left one, which pins the limit between 16 and 16.5. A third ends at 480,
    // far from the middle.
    const Case cases[] = {
        {"left half, edges a little off", {10, 30, 715, 870}, true},
        {"right half", {720, 25, 720, 875}, true},
        {"top half", {0, 25, 1440, 437.5}, true},
        {"bottom half", {0, 462.5, 1440, 437.5}, true},
        {"top-left quarter", {0, 25, 720, 437}, true},
        {"top-right quarter", {720, 25, 720, 437.5}, true},
        {"bottom-left quarter", {0, 462.5, 720, 437.5}, true},
        {"bottom-right quarter", {720, 462.5, 720, 437.5}, true},
        {"whole screen", {0, 25, 1440, 875}, false},
        {"edge exactly 16 off", {16, 25, 704, 875}, true},
        {"edge 16.5 off", {16.5, 25, 703.5, 875}, false},
        {"free-floating window", {200, 100, 800, 600}, false},
        {"left third", {0, 25, 480, 875}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowFitSizing::isTiled(c.frame, kScreen), c.tiled);
    }
}

} // namespace
} // namespace skarvo
