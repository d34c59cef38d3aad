// BgraBandReducerTests.cpp
//
// A picture shrunk by a whole factor while its rows arrive in bands: every pixel is the rounded
// average of the square it stands for, the squares at the edges hold what is left of the
// picture, and how the rows are banded changes nothing.
#include "HostKit/Overview/BgraBandReducer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace skarvo {
namespace {

// Feeds pseudo-random pictures to BgraBandReducer and compares its result byte for byte with
// averaged(), a slow reference that reads the whole source for each result pixel. noise() gives
// the same bytes for the same size, so a failure repeats. The reducer is used in one order: made
// with the full size and the factor, given bands from the top row down, and read through result()
// once complete() is true.
std::vector<std::uint8_t> noise(std::int64_t width, std::int64_t height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    std::uint32_t state = 12345;
    for (std::uint8_t& value : pixels) {
        // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The next line
        // takes the top byte because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        value = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

// The same averages, one result pixel at a time.
std::vector<std::uint8_t> averaged(const std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height,
                                   std::int64_t factor) {
    // Rounded up, so leftover columns get a pixel of their own: width 7 by factor 2 gives (7 + 1)
    // / 2 = 4, the last covering one column.
    const std::int64_t toWidth = (width + factor - 1) / factor;
    const std::int64_t toHeight = (height + factor - 1) / factor;
    std::vector<std::uint8_t> result(static_cast<std::size_t>(toWidth * toHeight * 4));
    for (std::int64_t y = 0; y < toHeight; ++y)
        for (std::int64_t x = 0; x < toWidth; ++x)
            for (int channel = 0; channel < 4; ++channel) {
                // `count` is the number of source pixels really inside the clipped square, not
                // factor * factor. For 7x5 by 2 the bottom right pixel covers only column 6 of row
                // 4, so its count is 1.
                std::uint64_t sum = 0, count = 0;
                for (std::int64_t row = y * factor; row < std::min(height, (y + 1) * factor); ++row)
                    for (std::int64_t column = x * factor; column < std::min(width, (x + 1) * factor); ++column, ++count)
                        sum += pixels[static_cast<std::size_t>((row * width + column) * 4 + channel)];
                // Half the count is added first so the division rounds to nearest, halves up: a
                // sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
                result[static_cast<std::size_t>((y * toWidth + x) * 4 + channel)] =
                    static_cast<std::uint8_t>((sum + count / 2) / count);
            }
    return result;
}

TEST(BgraBandReducerTest, EachPixelIsTheAverageOfItsSquareHoweverTheRowsAreBanded) {
    struct Case { std::int64_t width, height, factor, bandRows; };
    // Bands of 3 rows with factor 2 end in the middle of a square, factor 1 leaves the pixels as
    // they are, and 5x3 by 8 is one square larger than the picture, averaging its 15 pixels.
    for (const Case& c : {Case{8, 6, 2, 6}, Case{8, 6, 2, 1}, Case{7, 5, 2, 3}, Case{31, 17, 4, 5}, Case{10, 9, 1, 4},
                          Case{5, 3, 8, 2}, Case{300, 200, 31, 64}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " / " << c.factor << " in bands of " << c.bandRows);
        const std::vector<std::uint8_t> pixels = noise(c.width, c.height);
        BgraBandReducer reducer(PictureSize{c.width, c.height}, c.factor);
        for (std::int64_t top = 0; top < c.height; top += c.bandRows) {
            // Checked before each band, the last one included, since the loop goes on only while
            // rows are missing.
            EXPECT_FALSE(reducer.complete());
            // The last band may be shorter: 17 rows in bands of 5 arrive as 5, 5, 5 and 2.
            const std::int64_t rows = std::min(c.bandRows, c.height - top);
            reducer.add(BgraPixels{pixels.data() + top * c.width * 4, c.width * 4, PictureSize{c.width, rows}});
        }
        ASSERT_TRUE(reducer.complete());
        const BgraPixels result = reducer.result();
        const std::int64_t toWidth = (c.width + c.factor - 1) / c.factor;
        const std::int64_t toHeight = (c.height + c.factor - 1) / c.factor;
        ASSERT_EQ(result.size, (PictureSize{toWidth, toHeight}));
        EXPECT_EQ(std::vector<std::uint8_t>(result.data, result.data + toWidth * toHeight * 4),
                  averaged(pixels, c.width, c.height, c.factor));
    }
}

TEST(BgraBandReducerTest, RowsBeyondThePictureAreIgnored) {
    const std::vector<std::uint8_t> pixels = noise(4, 6);
    BgraBandReducer reducer(PictureSize{4, 4}, 2);
    // One band of six rows for a picture of four. The reference below gets only the first four
    // rows, so any trace of the other two in the result's 2x2 pixels would show.
    reducer.add(BgraPixels{pixels.data(), 16, PictureSize{4, 6}});
    ASSERT_TRUE(reducer.complete());
    const BgraPixels result = reducer.result();
    EXPECT_EQ(std::vector<std::uint8_t>(result.data, result.data + 2 * 2 * 4),
              averaged(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4 * 4 * 4), 4, 4, 2));
}

} // namespace
} // namespace skarvo
