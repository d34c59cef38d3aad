// Nv12KernelsTests.cpp
//
// Every conversion kernel this processor runs against the plain one, which is the reference:
// known BT.709 colours, then noise at widths around the vector steps (where the last columns go
// to the plain loop), with padded source rows and a destination wider than the area; every
// kernel gives the plain one's bytes exactly. The buffers are exactly as large as the pictures,
// so a kernel reading or writing past a row's end trips the address sanitizer.
#include "HostKit/Video/Nv12Kernels.hpp"
#include "HostKit/Video/PictureConversion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace skarvo {
namespace {

const char* kernelName(Nv12Kernel kernel) {
    switch (kernel) {
    case Nv12Kernel::plain:
        return "plain";
    case Nv12Kernel::ssse3:
        return "ssse3";
    case Nv12Kernel::avx2:
        return "avx2";
    case Nv12Kernel::avx512:
        return "avx512";
    }
    return "?";
}

struct Nv12Planes {
    std::vector<std::uint8_t> luma, chroma;
    // Filled with a marker, so bytes a kernel must leave alone show whether it wrote them.
    Nv12Planes(std::int64_t pictureWidth, std::int64_t height)
        : luma(static_cast<std::size_t>(pictureWidth * height), 0xAB),
          chroma(static_cast<std::size_t>(pictureWidth * height / 2), 0xAB) {}
};

Nv12Planes nv12Of(Nv12Kernel kernel, const std::vector<std::uint8_t>& bgra, std::int64_t stride, std::int64_t width,
                   std::int64_t height, std::int64_t pictureWidth) {
    Nv12Planes planes(pictureWidth, height);
    convertBgraToNv12(kernel, bgra.data(), stride, width, height, planes.luma.data(), planes.chroma.data(),
                      pictureWidth);
    return planes;
}

int largestNv12Difference(const std::vector<std::uint8_t>& one, const std::vector<std::uint8_t>& other) {
    int largest = 0;
    for (std::size_t index = 0; index < one.size(); ++index)
        largest = std::max(largest, std::abs(int(one[index]) - int(other[index])));
    return largest;
}

TEST(Nv12Kernels, ThePlainKernelIsAlwaysThereAndTheFastestIsSupported) {
    const std::vector<Nv12Kernel>& kernels = supportedNv12Kernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.front(), Nv12Kernel::plain);
    EXPECT_EQ(fastestNv12Kernel(), kernels.back());
}

TEST(Nv12Kernels, EveryKernelGivesTheBt709LimitedRangeColours) {
    struct Case {
        const char* name;
        std::uint8_t blue, green, red;
        std::uint8_t y, cb, cr;
    };
    const Case cases[] = {
        {"black", 0, 0, 0, 16, 128, 128},     {"white", 255, 255, 255, 235, 128, 128},
        {"red", 0, 0, 255, 63, 102, 240},     {"green", 0, 255, 0, 173, 42, 26},
        {"blue", 255, 0, 0, 32, 240, 118},    {"mid grey", 128, 128, 128, 126, 128, 128},
    };
    constexpr std::int64_t width = 134, height = 4; // two steps of the widest kernel and a plain tail
    for (const Nv12Kernel kernel : supportedNv12Kernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernelName(kernel)) + " " + c.name);
            std::vector<std::uint8_t> bgra(width * height * 4);
            for (std::size_t at = 0; at < bgra.size(); at += 4) {
                bgra[at] = c.blue;
                bgra[at + 1] = c.green;
                bgra[at + 2] = c.red;
                bgra[at + 3] = 255;
            }
            const Nv12Planes planes = nv12Of(kernel, bgra, width * 4, width, height, width);
            for (const std::uint8_t y : planes.luma)
                ASSERT_EQ(int(y), int(c.y));
            for (std::size_t at = 0; at < planes.chroma.size(); at += 2) {
                ASSERT_EQ(int(planes.chroma[at]), int(c.cb)) << "at " << at;
                ASSERT_EQ(int(planes.chroma[at + 1]), int(c.cr)) << "at " << at;
            }
        }
    }
}

TEST(Nv12Kernels, EveryKernelMatchesThePlainOneExactlyOnNoise) {
    struct Case {
        std::int64_t width, height, stridePadding, pictureWidth;
    };
    const Case cases[] = {
        {2, 2, 0, 2},       {14, 2, 0, 14},     {16, 4, 0, 16},     {30, 2, 4, 32},       {32, 2, 0, 32},
        {34, 6, 0, 40},     {62, 2, 8, 62},     {64, 4, 0, 64},     {66, 2, 0, 70},       {1918, 4, 0, 1920},
        {126, 2, 0, 128},   {128, 4, 8, 128},   {130, 2, 0, 136},   {1920, 6, 64, 1920}, {1280, 2, 0, 1280},
    };
    std::mt19937 random(31);
    for (const Nv12Kernel kernel : supportedNv12Kernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernelName(kernel)) + " " + std::to_string(c.width) + "x" +
                         std::to_string(c.height) + " padding " + std::to_string(c.stridePadding) + " picture width " +
                         std::to_string(c.pictureWidth));
            const std::int64_t stride = c.width * 4 + c.stridePadding;
            // The last row ends at its last pixel: no padding after it.
            std::vector<std::uint8_t> bgra(static_cast<std::size_t>(stride * (c.height - 1) + c.width * 4));
            for (std::uint8_t& byte : bgra)
                byte = static_cast<std::uint8_t>(random());
            const Nv12Planes reference = nv12Of(Nv12Kernel::plain, bgra, stride, c.width, c.height, c.pictureWidth);
            const Nv12Planes converted = nv12Of(kernel, bgra, stride, c.width, c.height, c.pictureWidth);
            EXPECT_EQ(largestNv12Difference(converted.luma, reference.luma), 0);
            EXPECT_EQ(largestNv12Difference(converted.chroma, reference.chroma), 0);
            // Columns right of the area are the letterbox's: untouched.
            for (std::int64_t row = 0; row < c.height; ++row)
                for (std::int64_t column = c.width; column < c.pictureWidth; ++column) {
                    ASSERT_EQ(converted.luma[row * c.pictureWidth + column], 0xAB);
                    ASSERT_EQ(converted.chroma[row / 2 * c.pictureWidth + column], 0xAB);
                }
        }
    }
}

TEST(Nv12Kernels, TheConversionUsesAKernelThatMatchesThePlainOne) {
    constexpr std::int64_t width = 1920, height = 8;
    std::mt19937 random(7);
    std::vector<std::uint8_t> bgra(width * height * 4);
    for (std::uint8_t& byte : bgra)
        byte = static_cast<std::uint8_t>(random());
    Nv12Planes converted(width, height);
    PictureConversion::bgraToNv12(bgra.data(), width * 4, width, height, converted.luma.data(),
                                  converted.chroma.data(), width);
    const Nv12Planes reference = nv12Of(Nv12Kernel::plain, bgra, width * 4, width, height, width);
    EXPECT_EQ(largestNv12Difference(converted.luma, reference.luma), 0);
    EXPECT_EQ(largestNv12Difference(converted.chroma, reference.chroma), 0);
}

} // namespace
} // namespace skarvo
