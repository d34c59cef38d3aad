// PictureSizeTests.cpp
#include "StreamCore/Video/PictureSize.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace skarvo {
namespace {

// Points times scale is rounded, cleared to even and held at 64 or more. So 1919 becomes 1918 and
// 65 becomes 64, while zero, negative and NaN input end at the minimum.
TEST(PictureSize, PointsBecomeEvenPixelCountsOfAtLeast64) {
    struct Case {
        double points;
        double scale;
        std::int64_t pixels;
    };
    const Case cases[] = {
        {31, 2, 64},      // 62 is below the minimum
        {100.25, 2, 200}, // 200.5 rounds to 201, cleared to even
        {100.75, 2, 202}, // 201.5 rounds half away to 202
        {64.4, 1, 64},    {65, 1, 64}, {66, 1, 66}, {1919, 1, 1918}, {1920, 1, 1920},
        {0, 1, 64},       {-5, 1, 64}, {std::numeric_limits<double>::quiet_NaN(), 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(pixelCount(c.points, c.scale), c.pixels);
    }
    // Each side is raised by itself: 31 * 2 = 62 and 20 * 2 = 40 both become 64, so a tiny plane
    // loses its aspect.
    EXPECT_EQ(pixelSize(PlaneSize{31, 20}, 2), (PictureSize{64, 64}));
}

TEST(PictureSize, LetterboxKeepsTheAspectCentredOnEvenPixels) {
    struct Case {
        const char* name;
        PictureSize source;
        PictureSize picture;
        PictureArea area;
    };
    // Offsets are evened downwards: 800x300 shrinks to 400x150, (300 - 150) / 2 = 75 becomes 74,
    // and 76 rows are left below. Likewise (400 - 150) / 2 = 125 becomes 124.
    const Case cases[] = {
        {"same size fills", {640, 480}, {640, 480}, {0, 0, 640, 480}},
        {"odd size just under", {641, 481}, {640, 480}, {0, 0, 640, 480}},
        {"wider: bars above and below", {800, 300}, {400, 300}, {0, 74, 400, 150}},
        {"taller: bars left and right", {300, 600}, {400, 300}, {124, 0, 150, 300}},
        {"half size scales up", {320, 240}, {640, 480}, {0, 0, 640, 480}},
        {"empty source", {0, 240}, {640, 480}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Letterbox box = letterbox(c.source, c.picture);
        EXPECT_EQ(box.area, c.area);
        if (c.area.width > 0) {
            // content is the area as fractions of the picture, such as 124 / 400 = 0.31 for the
            // tall source.
            EXPECT_DOUBLE_EQ(box.content.x, static_cast<double>(c.area.x) / static_cast<double>(c.picture.width));
            EXPECT_DOUBLE_EQ(box.content.height,
                             static_cast<double>(c.area.height) / static_cast<double>(c.picture.height));
        }
    }
    EXPECT_EQ(letterbox({640, 480}, {640, 480}).content, (PlaneRect{0, 0, 1, 1}));
}

} // namespace
} // namespace skarvo
