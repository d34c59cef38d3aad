// BgraAreaScaleTests.cpp
//
// Shrinking pixels by area: each result pixel is the average of the source area it covers, for
// the factors thumbnails see (12.5 : 1 is where a corner sample shows half a pixel's shift; 2 and
// 4 each way, and close to them, take another way), and the channels keep their places, alpha
// included, when an icon is stretched to its square.
#include "HostKit/Overview/BgraAreaScale.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace skarvo {
namespace {

// A triangle wave of period 510 with slope 1: smooth, but its peaks and its slope make a
// shifted or aliased result plainly different from the area average.
std::uint8_t triangle(int value) {
    const int phase = value % 510;
    return static_cast<std::uint8_t>(phase < 255 ? phase : 510 - phase);
}

std::vector<std::uint8_t> waves(int width, int height) {
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &bgra[static_cast<std::size_t>((y * width + x) * 4)];
            pixel[0] = triangle(x + 100);
            pixel[1] = triangle(y + 30);
            pixel[2] = triangle(x + y);
            pixel[3] = 255;
        }
    return bgra;
}

// The exact average of channel `channel` over the source area of result pixel (x, y).
double areaAverage(const std::vector<std::uint8_t>& bgra, int width, int height, int toWidth, int toHeight, int x,
                   int y, int channel) {
    const double left = double(x) * width / toWidth;
    const double right = double(x + 1) * width / toWidth;
    const double top = double(y) * height / toHeight;
    const double bottom = double(y + 1) * height / toHeight;
    double sum = 0;
    double weight = 0;
    for (int row = int(top); row < std::min(height, int(std::ceil(bottom))); ++row)
        for (int column = int(left); column < std::min(width, int(std::ceil(right))); ++column) {
            const double covered = (std::min(column + 1.0, right) - std::max(double(column), left)) *
                                   (std::min(row + 1.0, bottom) - std::max(double(row), top));
            sum += covered * bgra[static_cast<std::size_t>((row * width + column) * 4 + channel)];
            weight += covered;
        }
    return sum / weight;
}

TEST(BgraAreaScaleTest, EachPixelIsTheAverageOfTheAreaItCovers) {
    struct Case { int width, height, toWidth, toHeight; };
    for (const Case& c : {Case{800, 600, 64, 48}, Case{1920, 1080, 480, 270}, Case{1000, 500, 64, 32},
                          Case{700, 500, 333, 237}, Case{1920, 1080, 960, 540}, Case{640, 480, 160, 240},
                          Case{1922, 1080, 480, 270}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.toWidth) +
                     "x" + std::to_string(c.toHeight));
        const std::vector<std::uint8_t> source = waves(c.width, c.height);
        const std::vector<std::uint8_t> scaled =
            bgraAreaScaled(BgraPixels{source.data(), c.width * 4, PictureSize{c.width, c.height}},
                           PictureSize{c.toWidth, c.toHeight});
        ASSERT_EQ(scaled.size(), static_cast<std::size_t>(c.toWidth * c.toHeight * 4));
        double worst = 0;
        for (int y = 0; y < c.toHeight; ++y)
            for (int x = 0; x < c.toWidth; ++x)
                for (int channel = 0; channel < 4; ++channel) {
                    const double expected = areaAverage(source, c.width, c.height, c.toWidth, c.toHeight, x, y, channel);
                    const double got = scaled[static_cast<std::size_t>((y * c.toWidth + x) * 4 + channel)];
                    worst = std::max(worst, std::abs(got - expected));
                }
        // Rounding, and box edges on whole source pixels where the factor is fractional; a
        // sample at each box's corner is off by up to 17 here.
        EXPECT_LE(worst, 3.0);
    }
}

// One lit pixel in the far corner of every square a result pixel stands for: only an average of
// the whole square sees it as a sixteenth (a quarter) of its light, a sample near the square's
// corner or centre as all or none of it.
TEST(BgraAreaScaleTest, AHalvedOrQuarteredPictureAveragesWholeSquares) {
    for (const int factor : {2, 4}) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        constexpr int kWidth = 1920;
        constexpr int kHeight = 1080;
        std::vector<std::uint8_t> source(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
        for (int y = factor - 1; y < kHeight; y += factor)
            for (int x = factor - 1; x < kWidth; x += factor)
                std::fill_n(&source[static_cast<std::size_t>((y * kWidth + x) * 4)], 4, std::uint8_t{255});
        const std::vector<std::uint8_t> scaled = bgraAreaScaled(
            BgraPixels{source.data(), kWidth * 4, PictureSize{kWidth, kHeight}}, PictureSize{kWidth / factor, kHeight / factor});
        ASSERT_EQ(scaled.size(), source.size() / static_cast<std::size_t>(factor * factor));
        const double expected = 255.0 / (factor * factor);
        const auto [lowest, highest] = std::minmax_element(scaled.begin(), scaled.end());
        EXPECT_NEAR(*lowest, expected, 1.0);
        EXPECT_NEAR(*highest, expected, 1.0);
    }
}

TEST(BgraAreaScaleTest, AStretchedIconKeepsItsChannelsAndTransparency) {
    // 30 × 10, opaque red (R, G, B, A in memory) on the left half, transparent on the right.
    std::vector<std::uint8_t> rgba(30 * 10 * 4, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 15; ++x) {
            rgba[static_cast<std::size_t>((y * 30 + x) * 4)] = 255;
            rgba[static_cast<std::size_t>((y * 30 + x) * 4 + 3)] = 255;
        }
    const std::vector<std::uint8_t> square = bgraAreaScaled(BgraPixels{rgba.data(), 30 * 4, PictureSize{30, 10}}, PictureSize{96, 96});
    ASSERT_EQ(square.size(), 96u * 96 * 4);
    for (int y : {0, 50, 95}) {
        const std::uint8_t* left = &square[static_cast<std::size_t>((y * 96 + 10) * 4)];
        const std::uint8_t* right = &square[static_cast<std::size_t>((y * 96 + 85) * 4)];
        EXPECT_EQ((std::vector<int>{left[0], left[1], left[2], left[3]}), (std::vector<int>{255, 0, 0, 255}));
        EXPECT_EQ(right[3], 0);
    }
}

TEST(BgraAreaScaleTest, NothingToScaleGivesNothing) {
    const std::vector<std::uint8_t> one(4, 9);
    EXPECT_TRUE(bgraAreaScaled(BgraPixels{nullptr, 0, PictureSize{0, 0}}, PictureSize{4, 4}).empty());
    EXPECT_TRUE(bgraAreaScaled(BgraPixels{one.data(), 4, PictureSize{1, 1}}, PictureSize{0, 3}).empty());
    EXPECT_EQ(bgraAreaScaled(BgraPixels{one.data(), 4, PictureSize{1, 1}}, PictureSize{1, 1}), one);
}

} // namespace
} // namespace skarvo
