// TestPattern.hpp
//
// The picture the pattern client paints, as a pure function of the pixel and the picture's
// number, so that a test can rebuild what a window showed from a decoded picture alone. Smooth
// gradients that move with the number (easy to encode well, wrong at once when stale or
// shifted), and along the top a strip of 16 blocks of 16 × 16 pixels, black or white, holding
// the number in binary (most significant first), which survives any sensible compression.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace skarvo::test {

struct TestPattern {
    static constexpr int kBlock = 16;
    static constexpr int kBits = 16;

    // Red, green, blue of the pixel at (x, y) in picture `number`.
    static std::array<std::uint8_t, 3> rgb(int x, int y, std::uint32_t number) {
        if (y < kBlock && x < kBlock * kBits) {
            const bool set = (number >> (kBits - 1 - x / kBlock)) & 1u;
            const std::uint8_t level = set ? 255 : 0;
            return {level, level, level};
        }
        const auto n = static_cast<int>(number % 4096);
        return {triangle(x + 5 * n), triangle(2 * y + 3 * n), triangle(x + y + 7 * n)};
    }

    // The number in a picture, read from luma samples of the strip's block centres (black is
    // about 16, white about 235); nothing when a block is neither.
    template <class LumaAt> static std::optional<std::uint32_t> readNumber(LumaAt lumaAt) {
        std::uint32_t number = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            const int luma = lumaAt(bit * kBlock + kBlock / 2, kBlock / 2);
            if (luma > 80 && luma < 170)
                return std::nullopt;
            number = (number << 1) | (luma >= 170 ? 1u : 0u);
        }
        return number;
    }

private:
    static std::uint8_t triangle(int value) {
        const int phase = ((value % 510) + 510) % 510;
        return static_cast<std::uint8_t>(phase < 255 ? phase : 510 - phase);
    }
};

} // namespace skarvo::test
