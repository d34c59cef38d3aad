// DesktopPictures.hpp
//
// Synthetic window pictures (BGRA) that change as real windows do, for the video benchmarks:
// - a document scrolling: dark anti-aliased glyphs on white, in lines, the page moving up a few
//   pixels per picture, so every picture is the last one shifted plus a new strip;
// - a video playing: a window of static text around a large area of moving, grainy picture
//   (a panning landscape of waves and a ball crossing it).
// Each picture is a pure function of its number, so any program rebuilds the same sequence.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace skarvo::bench {

enum class WindowContent { scrollingText, playingVideo };

inline const char* contentName(WindowContent content) {
    switch (content) {
    case WindowContent::scrollingText:
        return "scrolling text";
    case WindowContent::playingVideo:
        return "playing video";
    }
    return "?";
}

inline std::uint32_t mixBits(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

// One pixel of a text page at page coordinates: 20-pixel lines of 9 × 13 glyph cells, words of
// up to five glyphs. The glyphs are 48 letter-like shapes (stems and bars, some with ascenders
// or descenders) with grey edges where a renderer's anti-aliasing would put them.
inline std::uint8_t textPageLevel(std::int64_t x, std::int64_t y) {
    constexpr int kLine = 20, kCellWidth = 9, kCellHeight = 15, kMargin = 24;
    const std::int64_t line = y / kLine;
    const int row = static_cast<int>(y % kLine);
    if (row >= kCellHeight || x < kMargin)
        return 255;
    const std::int64_t cell = (x - kMargin) / kCellWidth;
    const auto lineBits = mixBits(static_cast<std::uint32_t>(line * 7919));
    if (lineBits % 11 == 0 || cell >= 40 + static_cast<std::int64_t>(lineBits % 120)) // blank lines, ragged edge
        return 255;
    const auto wordBits = mixBits(static_cast<std::uint32_t>(line * 131 + cell / 6));
    if (cell % 6 == 5 || (wordBits & 7) == 0) // spaces between words
        return 255;
    const int column = static_cast<int>((x - kMargin) % kCellWidth);
    const auto glyph = mixBits(static_cast<std::uint32_t>(line * 1000003 + cell)) % 48;
    const int top = glyph % 3 == 0 ? 0 : 4, bottom = glyph % 5 == 0 ? 15 : 12;
    if (row < top || row >= bottom || column > 6)
        return 255;
    const bool stem = (column == 1 && (glyph & 1)) || (column == 5 && (glyph & 2)) || (column == 3 && (glyph & 4));
    const bool bar = (row == 4 && (glyph & 8)) || (row == 8 && (glyph & 16)) || (row == 11 && (glyph & 32)) ||
                     (row == 4 && glyph < 8);
    if (stem || (bar && column >= 1 && column <= 5))
        return 30;
    const bool nearStem = (column == 0 || column == 2) && (glyph & 1) ? true
                          : (column == 4 || column == 6) && (glyph & 2) ? true
                          : (column == 2 || column == 4) && (glyph & 4);
    return nearStem ? 170 : 255;
}

inline void paintWindowPicture(WindowContent content, int number, int width, int height,
                               std::vector<std::uint8_t>& bgra) {
    bgra.resize(static_cast<std::size_t>(width) * height * 4);
    const auto put = [&](int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        std::uint8_t* pixel = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
        pixel[3] = 255;
    };
    switch (content) {
    case WindowContent::scrollingText: {
        const std::int64_t scrolled = static_cast<std::int64_t>(number) * 6;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (y < 40) { // the toolbar stays
                    put(x, y, 236, 236, 236);
                    continue;
                }
                const std::uint8_t level = textPageLevel(x, y - 40 + scrolled);
                put(x, y, level, level, level);
            }
        return;
    }
    case WindowContent::playingVideo: {
        // The video area: two thirds of the window, centred; text around it stays still.
        const int videoWidth = width * 2 / 3, videoHeight = height * 2 / 3;
        const int left = (width - videoWidth) / 2, top = (height - videoHeight) / 2;
        const double time = number / 60.0;
        const double ballX = left + (0.5 + 0.4 * std::sin(time * 1.3)) * videoWidth;
        const double ballY = top + (0.5 + 0.35 * std::cos(time * 1.7)) * videoHeight;
        const double radius = videoHeight / 8.0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (x < left || x >= left + videoWidth || y < top || y >= top + videoHeight) {
                    const std::uint8_t level = textPageLevel(x, y);
                    put(x, y, level, level, level);
                    continue;
                }
                const double u = (x - left) / static_cast<double>(videoWidth) + time * 0.05; // panning
                const double v = (y - top) / static_cast<double>(videoHeight);
                const double hills = 0.5 + 0.25 * std::sin(u * 17.0 + std::sin(v * 5.0)) + 0.25 * std::sin(v * 11.0 - u * 3.0);
                const int grain = static_cast<int>(mixBits(static_cast<std::uint32_t>((y * width + x) * 61 + number)) % 9) - 4;
                double red = 40 + 150 * hills * v, green = 90 + 120 * hills, blue = 160 - 100 * v;
                const double dx = x - ballX, dy = y - ballY;
                if (dx * dx + dy * dy < radius * radius) {
                    red = 230;
                    green = 120 + 60 * (dy / radius);
                    blue = 40;
                }
                const auto channel = [&](double value) {
                    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + grain, 0, 255));
                };
                put(x, y, channel(blue), channel(green), channel(red));
            }
        return;
    }
    }
}

} // namespace skarvo::bench
