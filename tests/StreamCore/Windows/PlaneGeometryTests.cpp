// PlaneGeometryTests.cpp
//
// Points, sizes and rectangles: edges count as inside, nothing is normalised or clamped, and
// equality and hashing agree on -0 and NaN.
#include "StreamCore/Windows/PlanePoint.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace skarvo {
namespace {

// Comparisons with NaN, other than !=, are false, which is what the cases below build on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PlaneRect, ContainsCountsBothEdgesAndRefusesNaNAndNegativeExtents) {
    struct Case {
        const char* name;
        PlaneRect rect;
        PlanePoint point;
        bool inside;
    };
    // A point is inside when min <= value <= max on both axes. The offset rectangle reaches from
    // 20 to 25 in y, so its corner at 25 counts. A width of -10 from 10 gives a maximum of 0, and
    // no x is both at least 10 and at most 0, not even the origin. A NaN makes one of the
    // comparisons false and so needs no check of its own.
    const Case cases[] = {
        {"inner point", {0, 0, 10, 10}, {5, 5}, true},
        {"top-left corner", {0, 0, 10, 10}, {0, 0}, true},
        {"bottom-right corner", {0, 0, 10, 10}, {10, 10}, true},
        {"right edge", {0, 0, 10, 10}, {10, 3}, true},
        {"just past the right edge", {0, 0, 10, 10}, {10.000001, 3}, false},
        {"just above the top", {0, 0, 10, 10}, {3, -0.000001}, false},
        {"offset rectangle", {-5, 20, 10, 5}, {-5, 25}, true},
        {"empty rectangle at its origin", {3, 4, 0, 0}, {3, 4}, true},
        {"empty rectangle elsewhere", {3, 4, 0, 0}, {3, 4.5}, false},
        {"negative width, point between", {10, 0, -10, 10}, {5, 5}, false},
        {"negative width, at origin", {10, 0, -10, 10}, {10, 5}, false},
        {"NaN x of the point", {0, 0, 10, 10}, {kNaN, 5}, false},
        {"NaN y of the point", {0, 0, 10, 10}, {5, kNaN}, false},
        {"NaN width", {0, 0, kNaN, 10}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rect.contains(c.point), c.inside);
    }
}

TEST(PlaneRect, DerivedEdgesAndInsets) {
    const PlaneRect rect{10, 20, 30, 40};
    EXPECT_EQ(rect.minX(), 10);
    EXPECT_EQ(rect.minY(), 20);
    EXPECT_EQ(rect.maxX(), 40);
    EXPECT_EQ(rect.maxY(), 60);
    EXPECT_EQ(rect.midX(), 25);
    EXPECT_EQ(rect.midY(), 40);
    // The edges are plain sums even for negative extents: 10 - 4 = 6 and 0 - 6 / 2 = -3. The
    // maximum may thus be smaller than the minimum.
    const PlaneRect negative{10, 0, -4, -6};
    EXPECT_EQ(negative.maxX(), 6);
    EXPECT_EQ(negative.midY(), -3);

    // Each side moves by the inset, so the origin shifts once and the extent shrinks twice: 30 - 2
    // * 2 = 26 and 40 - 2 * 3 = 34. Insetting a width of 10 by 6 gives 10 - 12 = -2, a rectangle
    // that contains no point.
    EXPECT_EQ(rect.insetBy(2, 3), (PlaneRect{12, 23, 26, 34}));
    EXPECT_EQ(rect.insetBy(-2, -3), (PlaneRect{8, 17, 34, 46})) << "negative insets grow";
    EXPECT_EQ((PlaneRect{0, 0, 10, 10}.insetBy(6, 0)), (PlaneRect{6, 0, -2, 10})) << "not clamped";
    EXPECT_EQ(PlaneRect::zero, (PlaneRect{0, 0, 0, 0}));
}

TEST(PlaneGeometry, EqualityAndHashingAgreeOnSignedZeroAndNaN) {
    EXPECT_EQ((PlanePoint{-0.0, 0}), PlanePoint::zero);
    // -0.0 and 0.0 compare equal but differ in their bits. A hash taken from the raw bits would
    // let an unordered set hold both, breaking the rule that equal keys have equal hashes.
    EXPECT_EQ(std::hash<PlanePoint>{}(PlanePoint{-0.0, 0}), std::hash<PlanePoint>{}(PlanePoint::zero));
    EXPECT_EQ(std::hash<PlaneSize>{}(PlaneSize{-0.0, -0.0}), std::hash<PlaneSize>{}(PlaneSize{0, 0}));
    EXPECT_EQ(std::hash<PlaneRect>{}(PlaneRect{-0.0, 1, -0.0, 2}), std::hash<PlaneRect>{}(PlaneRect{0, 1, 0, 2}));

    const PlanePoint nanPoint{kNaN, 0};
    // A NaN point put into an unordered set could therefore not be found again by value.
    EXPECT_FALSE(nanPoint == nanPoint) << "NaN equals nothing, not even itself";
    EXPECT_FALSE((PlaneSize{kNaN, 1}) == (PlaneSize{kNaN, 1}));

    // Field order matters to the hash as it does to equality.
    std::unordered_set<PlanePoint> points{{1, 2}, {2, 1}, {1, 2}, {-0.0, 0}, {0, 0}};
    // Five points go in and three stay: (1, 2) is there twice, and -0 and 0 are the same point,
    // while (2, 1) is distinct from (1, 2).
    EXPECT_EQ(points.size(), 3u);
    EXPECT_NE((PlaneSize{1, 2}), (PlaneSize{2, 1}));
}

} // namespace
} // namespace skarvo
