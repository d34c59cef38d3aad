// ViewportLayoutTests.cpp
//
// The picture view's geometry: fitting, the centre's bounds, the rubber band, zooming around
// an anchor, panning, revealing a point, edge panning, carrying a view into a new layout and
// the zoom levels chosen by screen points per Host point.
#include "StreamCore/Viewing/ViewportLayout.hpp"
#include "StreamCore/Viewing/ZoomLevels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace skarvo {
namespace {

constexpr double kTolerance = 1e-9;

// A tall phone area showing a wide window: at fit the picture fills the width only.
ViewportLayout phoneLayout(double maxZoom = 4) { return ViewportLayout({0, 0, 400, 800}, {1600, 1000}, maxZoom); }

void expectNear(const PlanePoint& actual, const PlanePoint& expected, double tolerance = kTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void expectNear(const Viewport& actual, const Viewport& expected, double tolerance = kTolerance) {
    EXPECT_NEAR(actual.zoom, expected.zoom, tolerance);
    expectNear(actual.center, expected.center, tolerance);
}

TEST(Viewport, FitIsZoomOneAtTheMiddleAndCountsUpToJustBelowOnePointZeroZeroFive) {
    EXPECT_EQ(Viewport::fit, (Viewport{1, {0.5, 0.5}}));
    EXPECT_EQ(Viewport{}, Viewport::fit);
    EXPECT_TRUE(Viewport::fit.isFit());
    // isFit() goes by the zoom, so a centre away from the middle does not matter.
    EXPECT_TRUE((Viewport{1.004, {0.2, 0.9}}.isFit()));
    EXPECT_FALSE((Viewport{1.005, {0.5, 0.5}}.isFit()));
    EXPECT_TRUE((Viewport{0.5, {0.5, 0.5}}.isFit())); // a pinch below fit is still fit
}

TEST(ViewportLayout, KeepsAtLeastOneAsTheLargestZoomOnlyWhenConstructed) {
    EXPECT_EQ(ViewportLayout({0, 0, 1, 1}, {1, 1}, 0.5).maxZoom, 1);
    EXPECT_EQ(ViewportLayout({0, 0, 1, 1}, {1, 1}, 3).maxZoom, 3);
    ViewportLayout layout = phoneLayout();
    // The constructor raises 0.5 to 1, but maxZoom is a plain field, so a later assignment is
    // taken unchecked.
    layout.maxZoom = 0.5;
    EXPECT_EQ(layout.maxZoom, 0.5);
}

TEST(ViewportLayout, FitsThePictureIntoTheAreaAndBoundsTheCentreByTheShownSize) {
    const ViewportLayout layout = phoneLayout();
    // The scale is min(400 / 1600, 800 / 1000) = 0.25, giving 400x250, with (800 - 250) / 2 = 275
    // points above.
    EXPECT_EQ(layout.fitRect(), (PlaneRect{0, 275, 400, 250}));
    EXPECT_EQ(layout.pictureRect(Viewport::fit), layout.fitRect());
    // The view's centre lies at the middle of the area, (200, 400): for 800x500 the left edge is
    // 200 - 0.5 * 800 = -200 and the top 400 - 0.5 * 500 = 150.
    EXPECT_EQ(layout.pictureRect({2, {0.5, 0.5}}), (PlaneRect{-200, 150, 800, 500}));

    EXPECT_EQ(layout.centerRange(1), (CenterRange{{0.5, 0.5}, {0.5, 0.5}}));
    // The picture's edge may not come inside the area: half of 400 / 800 is 0.25, hence 0.25 to
    // 0.75. Vertically 500 points are fewer than the area's 800, so that axis is held at the
    // middle.
    EXPECT_EQ(layout.centerRange(2), (CenterRange{{0.25, 0.75}, {0.5, 0.5}}));
    // At zoom 4 the picture is 1000 points high, taller than the 800-point area.
    EXPECT_EQ(layout.centerRange(4), (CenterRange{{0.125, 0.875}, {0.4, 0.6}}));

    // A picture in an offset area is centred in that area.
    EXPECT_EQ(ViewportLayout({10, 20, 100, 100}, {50, 100}, 2).fitRect(), (PlaneRect{35, 20, 50, 100}));
}

TEST(ViewportLayout, DegenerateLayoutsHaveNoPictureAndLeaveViewsAlone) {
    const std::vector<ViewportLayout> layouts = {
        ViewportLayout({0, 0, 0, 800}, {1600, 1000}, 4),
        ViewportLayout({0, 0, 400, -1}, {1600, 1000}, 4),
        ViewportLayout({0, 0, 400, 800}, {0, 1000}, 4),
        ViewportLayout({0, 0, 400, 800}, {1600, -5}, 4),
    };
    const Viewport view{2, {0.3, 0.7}};
    for (const ViewportLayout& layout : layouts) {
        SCOPED_TRACE(::testing::Message() << layout.area.width << "x" << layout.area.height << " showing "
                                        << layout.pictureSize.width << "x" << layout.pictureSize.height);
        EXPECT_EQ(layout.fitRect(), PlaneRect::zero);
        EXPECT_EQ(layout.normalized({10, 10}, view), std::nullopt);
        EXPECT_EQ(layout.zooming(view, 2, {10, 10}), view);
        EXPECT_EQ(layout.panning(view, {10, 10}), view);
        EXPECT_EQ(layout.centerVelocity({100, 100}, view), PlanePoint::zero);
        EXPECT_EQ(layout.centerRange(3), (CenterRange{{0.5, 0.5}, {0.5, 0.5}}));
        // rubberBanded() keeps the centre when there is no picture, while clamped() moves it to
        // 0.5, the one value centerRange() allows there.
        EXPECT_EQ(layout.rubberBanded(view).center, view.center);
        EXPECT_EQ(layout.clamped(view), (Viewport{2, {0.5, 0.5}}));
    }
}

TEST(ViewportLayout, ClampsZoomIntoOneToMaxZoomAndTheCentreToTheNearerEnd) {
    const ViewportLayout layout = phoneLayout(3);
    struct Case {
        const char* name;
        Viewport view;
        Viewport expected;
    };
    // The centre is bounded by the range at the clamped zoom: 0.5 becomes 1, where just 0.5 is
    // left for the centre. At zoom 3 the picture is 1200x750, so x starts at 200 / 1200 = 1 / 6
    // and y stays at 0.5.
    const Case cases[] = {
        {"within bounds", {2, {0.3, 0.5}}, {2, {0.3, 0.5}}},
        {"zoom below fit", {0.5, {0.3, 0.2}}, {1, {0.5, 0.5}}},
        {"zoom above the largest", {5, {0.5, 0.5}}, {3, {0.5, 0.5}}},
        {"centre left of its range", {2, {0.1, 0.5}}, {2, {0.25, 0.5}}},
        {"centre right of its range", {2, {0.9, 0.5}}, {2, {0.75, 0.5}}},
        {"centre off both ends", {3, {-1, 2}}, {3, {1.0 / 6, 0.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(layout.clamped(c.view), c.expected);
    }
}

TEST(ViewportLayout, RubberBandLeavesViewsInBoundsAloneAndDampsOvershoot) {
    const ViewportLayout layout = phoneLayout(3);
    const Viewport inside{2, {0.3, 0.5}};
    EXPECT_EQ(layout.rubberBanded(inside), inside);

    // These figures match the rb formula below taken on the logarithm of the zoom, with ln 1.5 =
    // 0.4055 as the extent. For 0.5 the overshoot is ln 2 = 0.6931; rb gives 0.1965, and
    // exp(-0.1965) = 0.8216. For 4 above 3 the overshoot is ln(4 / 3).
    EXPECT_NEAR(layout.rubberBanded({0.5, {0.5, 0.5}}).zoom, 0.8216, 1e-4);
    EXPECT_NEAR(layout.rubberBanded({4, {0.5, 0.5}}).zoom, 3.3616, 1e-4);

    // At zoom 2 the picture is 800 points wide: a centre 0.05 left of the range is 40 points
    // of overshoot, shown as rb(40, 400) = (1 - 1 / (40 * 0.55 / 400 + 1)) * 400 points.
    const double shown = (1 - 1 / (40 * 0.55 / 400 + 1)) * 400;
    // shown is about 20.85 points, or 0.026 of the 800-point picture, so the centre gets to about
    // 0.224 instead of 0.2.
    EXPECT_NEAR(layout.rubberBanded({2, {0.2, 0.5}}).center.x, 0.25 - shown / 800, kTolerance);
    EXPECT_NEAR(layout.rubberBanded({2, {0.8, 0.5}}).center.x, 0.75 + shown / 800, kTolerance);
}

TEST(ViewportLayout, RubberBandNeverLeavesItsStretchWhateverTheInput) {
    std::mt19937 random(19);
    // Drawn as a logarithm so that tiny zooms come up as well as huge ones; a plain uniform draw
    // up to 1000 would hardly ever go below 1.
    std::uniform_real_distribution<double> logZoom(std::log(0.00001), std::log(1000.0));
    std::uniform_real_distribution<double> centre(-50, 50);
    std::uniform_real_distribution<double> maxZoom(1, 8);
    for (int round = 0; round < 2000; ++round) {
        const ViewportLayout layout = phoneLayout(maxZoom(random));
        const Viewport view{std::exp(logZoom(random)), {centre(random), centre(random)}};
        const Viewport banded = layout.rubberBanded(view);
        SCOPED_TRACE(::testing::Message() << "zoom " << view.zoom << " centre " << view.center.x << ", "
                                        << view.center.y << ", max " << layout.maxZoom);
        ASSERT_GT(banded.zoom, 1 / 1.5);
        ASSERT_LT(banded.zoom, 1.5 * layout.maxZoom);
        // The shown overshoot stays below the area's extent on each axis.
        const CenterRange range = layout.centerRange(banded.zoom);
        const PlaneRect picture = layout.pictureRect(banded);
        // Dividing the area's width by the picture's turns one full area of overshoot into a
        // fraction of the picture, the unit of the centre.
        ASSERT_GT(banded.center.x, range.x.lower - layout.area.width / picture.width);
        ASSERT_LT(banded.center.x, range.x.upper + layout.area.width / picture.width);
        ASSERT_GT(banded.center.y, range.y.lower - layout.area.height / picture.height);
        ASSERT_LT(banded.center.y, range.y.upper + layout.area.height / picture.height);
        // And clamping any view lands inside the bounds.
        const Viewport clamped = layout.clamped(view);
        ASSERT_GE(clamped.zoom, 1);
        ASSERT_LE(clamped.zoom, layout.maxZoom);
        ASSERT_TRUE(layout.centerRange(clamped.zoom).x.contains(clamped.center.x));
        ASSERT_TRUE(layout.centerRange(clamped.zoom).y.contains(clamped.center.y));
    }
}

TEST(ViewportLayout, ZoomingKeepsThePicturePointUnderTheAnchor) {
    const ViewportLayout layout = phoneLayout();
    EXPECT_EQ(layout.zooming(Viewport::fit, 2, {200, 400}), (Viewport{2, {0.5, 0.5}}));

    std::mt19937 random(102);
    // zooming() does not clamp, so views and anchors beyond the bounds must hold too, and the zoom
    // may end above the layout's 4 or below 1.
    std::uniform_real_distribution<double> zoom(0.5, 6);
    std::uniform_real_distribution<double> centre(-0.2, 1.2);
    std::uniform_real_distribution<double> factor(0.2, 5);
    std::uniform_real_distribution<double> anchorX(-100, 500);
    std::uniform_real_distribution<double> anchorY(-100, 900);
    for (int round = 0; round < 1000; ++round) {
        const Viewport view{zoom(random), {centre(random), centre(random)}};
        const PlanePoint anchor{anchorX(random), anchorY(random)};
        const PlaneRect before = layout.pictureRect(view);
        // Worked out by hand because normalized() clamps to the picture and would lose anchors
        // that lie outside it.
        const PlanePoint underAnchor{(anchor.x - before.x) / before.width, (anchor.y - before.y) / before.height};
        const double by = factor(random);
        const Viewport zoomed = layout.zooming(view, by, anchor);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_NEAR(zoomed.zoom, view.zoom * by, kTolerance);
        const PlanePoint after = layout.point(underAnchor, zoomed);
        ASSERT_NEAR(after.x, anchor.x, 1e-6);
        ASSERT_NEAR(after.y, anchor.y, 1e-6);
    }
}

TEST(ViewportLayout, ZoomingIgnoresAFactorThatIsNotPositive) {
    const ViewportLayout layout = phoneLayout();
    const Viewport view{2, {0.3, 0.5}};
    // NaN compares false with every number, so a check for factor <= 0 would let it through; the
    // factor has to be tested for being above 0.
    for (const double factor : {0.0, -1.0, -0.5, std::nan("")}) {
        SCOPED_TRACE(factor);
        EXPECT_EQ(layout.zooming(view, factor, {100, 100}), view);
    }
}

TEST(ViewportLayout, PanningFollowsTheFingerAndFlingsBecomeCentreVelocities) {
    const ViewportLayout layout = phoneLayout();
    const Viewport view{2, {0.5, 0.5}}; // 800 x 500 points shown
    const Viewport panned = layout.panning(view, {10, 0});
    // The centre moves against the finger: 10 / 800 = 0.0125 of the picture to the left, from 0.5
    // to 0.4875.
    EXPECT_NEAR(panned.center.x, 0.4875, kTolerance);
    EXPECT_EQ(panned.center.y, 0.5);
    EXPECT_EQ(panned.zoom, 2);
    // The picture point that was under the finger is under it after the move.
    const PlanePoint picturePoint = *layout.normalized({150, 300}, view);
    expectNear(layout.point(picturePoint, panned), {160, 300});

    // Speeds change sign and unit in the same way: 800 / 800 gives -1 and -500 / 500 gives 1, in
    // pictures rather than points.
    expectNear(layout.centerVelocity({800, -500}, view), {-1, 1});
}

TEST(ViewportLayout, MapsScreenPointsToPicturePointsClampedToThePicture) {
    const ViewportLayout layout = phoneLayout();
    expectNear(*layout.normalized({200, 400}, Viewport::fit), {0.5, 0.5});
    expectNear(*layout.normalized({100, 275}, Viewport::fit), {0.25, 0});
    expectNear(*layout.normalized({-50, 100}, Viewport::fit), {0, 0});
    expectNear(*layout.normalized({900, 700}, Viewport::fit), {1, 1});
    // A centre of 0.5 puts the middle of the picture at the middle of the area even at 5.5 or 0.3,
    // outside the layout's zoom bounds of 1 to 4.
    for (const Viewport& view : {Viewport::fit, Viewport{2, {0.5, 0.5}}, Viewport{5.5, {0.5, 0.5}}, Viewport{0.3, {0.5, 0.5}}})
        expectNear(layout.point({0.5, 0.5}, view), {200, 400});
    // Not clamped the other way.
    expectNear(layout.point({-1, 2}, Viewport::fit), {-400, 775});
}

TEST(ViewportLayout, RevealingMovesAPointOnlyAsFarAsTheMargin) {
    const ViewportLayout layout = phoneLayout();
    const Viewport view{2, {0.5, 0.5}}; // picture x from -200 to 600
    // Already inside the margins, and even an out-of-bounds view stays as it is.
    EXPECT_EQ(layout.revealing({0.5, 0.5}, view, 40), view);
    const Viewport outOfBounds{2, {0.9, 0.5}};
    // The point is on screen at 200 + (0.75 - 0.9) * 800 = 80, inside 40 to 360, so there is no
    // pan and no clamping.
    EXPECT_EQ(layout.revealing({0.75, 0.5}, outOfBounds, 40), outOfBounds);

    // Picture x 0.6 is at screen 280: beyond 400 - 150, so it moves to 250.
    const Viewport revealed = layout.revealing({0.6, 0.5}, view, 150);
    // The pan stops at the margin line: 30 points, or 30 / 800 = 0.0375, take the centre to
    // 0.5375.
    EXPECT_NEAR(layout.point({0.6, 0.5}, revealed).x, 250, kTolerance);
    EXPECT_EQ(revealed.zoom, 2);

    // Far right: the pan is bounded by the centre's range.
    EXPECT_EQ(layout.revealing({1, 0.5}, view, 40), (Viewport{2, {0.75, 0.5}}));
    // A margin wider than half the area counts as half of it: the point goes to the middle.
    const Viewport middle = layout.revealing({0.6, 0.5}, view, 1000);
    EXPECT_NEAR(layout.point({0.6, 0.5}, middle).x, 200, kTolerance);
}

TEST(ViewportLayout, EdgePanSpeedGrowsTowardsTheEdge) {
    const ViewportLayout layout = phoneLayout();
    struct Case {
        const char* name;
        PlanePoint point;
        double margin;
        PlanePoint expected;
    };
    // The speed is 300 * (1 - distance / margin): 300 on the edge, 300 * (1 - 25 / 50) = 150
    // halfway in and 0 at the inner line. The sign is that of a pan: positive x at the left edge
    // moves the picture right and brings in what lies to its left. In the narrow case the low edge
    // gives 300 * (1 - 150 / 300) = 150, where the right edge would give -50.
    const Case cases[] = {
        {"left edge", {0, 400}, 50, {300, 0}},
        {"halfway into the left margin", {25, 400}, 50, {150, 0}},
        {"left margin's inner line", {50, 400}, 50, {0, 0}},
        {"right edge", {400, 400}, 50, {-300, 0}},
        {"top-left corner", {0, 0}, 50, {300, 300}},
        {"bottom edge", {200, 800}, 50, {0, -300}},
        {"middle", {200, 400}, 50, {0, 0}},
        {"outside the area", {-1, 400}, 50, {0, 0}},
        {"margin of zero", {0, 400}, 0, {0, 0}},
        {"negative margin", {0, 400}, -10, {0, 0}},
        // Each axis tests its low edge first.
        {"in both margins of a narrow area", {150, 400}, 300, {150, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(layout.edgePanVelocity(c.point, c.margin, 300), c.expected);
    }
}

TEST(ViewportLayout, CarryingKeepsThePicturesScaleOnScreen) {
    const ViewportLayout narrow({0, 0, 300, 600}, {1600, 1000}, 4); // fit width 300
    const ViewportLayout wide({0, 0, 600, 1200}, {1600, 1000}, 4);  // fit width 600
    const ViewportLayout empty({0, 0, 0, 0}, {1, 1}, 4);
    struct Case {
        const char* name;
        Viewport view;
        const ViewportLayout& from;
        const ViewportLayout& to;
        Viewport expected;
    };
    // The new zoom is the old one times the ratio of fit widths: 3 * 300 / 600 = 1.5, while 1.5 *
    // 300 / 600 = 0.75 is raised to 1. The other way 3 * 600 / 300 = 6 is cut to 4. At zoom 1.5
    // the picture is 900 wide in an area of 600, so the centre starts at 300 / 900 = 1 / 3.
    const Case cases[] = {
        {"nearly fit becomes fit", {1.004, {0.2, 0.8}}, narrow, wide, Viewport::fit},
        {"zoom 3 into twice the width", {3, {0.5, 0.5}}, narrow, wide, {1.5, {0.5, 0.5}}},
        {"never below fit", {1.5, {0.5, 0.5}}, narrow, wide, Viewport::fit},
        {"bounded by the largest zoom", {3, {0.5, 0.5}}, wide, narrow, {4, {0.5, 0.5}}},
        {"centre clamped at the new zoom", {3, {0.1, 0.5}}, narrow, wide, {1.5, {1.0 / 3, 0.5}}},
        {"from a degenerate layout", {3, {0.5, 0.5}}, empty, wide, Viewport::fit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.to.carrying(c.view, c.from), c.expected);
    }
}

TEST(ZoomLevels, ChoosesZoomsByScreenPointsPerMacPoint) {
    struct Case {
        double macWidth;
        double fitWidth;
        double maximum;
        double comfortable;
    };
    // With r = macWidth / fitWidth, the maximum is max(2, 2 * r) and the comfortable zoom max(1.5,
    // r): 700 / 400 = 1.75 gives 3.5 and 1.75, while 200 / 400 = 0.5 gives 2 and 1.5. A width of
    // zero or less allows no useful ratio, and both become 2.
    const Case cases[] = {
        {1600, 400, 8, 4},
        {400, 400, 2, 1.5},
        {700, 400, 3.5, 1.75},
        {200, 400, 2, 1.5},
        {0, 400, 2, 2},
        {1600, 0, 2, 2},
        {-1, 400, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.macWidth << " on " << c.fitWidth);
        EXPECT_DOUBLE_EQ(ZoomLevels::maximum(c.macWidth, c.fitWidth), c.maximum);
        EXPECT_DOUBLE_EQ(ZoomLevels::comfortable(c.macWidth, c.fitWidth), c.comfortable);
    }
    // The result is zoom * fit width / Host width: 8 * 400 / 1600 = 2, so the maximum of 8 in the
    // first row above means two screen points per Host point.
    EXPECT_DOUBLE_EQ(ZoomLevels::screenPointsPerHostPoint(8, 1600, 400), 2);
    EXPECT_DOUBLE_EQ(ZoomLevels::screenPointsPerHostPoint(1, 800, 400), 0.5);
    // A Host width of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(ZoomLevels::screenPointsPerHostPoint(2, 0, 400), 0);
}

} // namespace
} // namespace skarvo
