// PictureConversion.cpp
#include "HostKit/Video/PictureConversion.hpp"

#include "HostKit/Video/PictureFit.hpp"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

namespace skarvo {
namespace {

// BT.709, limited range (Y 16…235, Cb/Cr 16…240), in 1/65536 steps.
constexpr int kYR = 11966, kYG = 40254, kYB = 4064;
constexpr int kUR = -6596, kUG = -22189, kUB = 28785;
constexpr int kVR = 28785, kVG = -26145, kVB = -2640;
constexpr int kHalf = 1 << 15;

std::uint8_t luma(int b, int g, int r) { return static_cast<std::uint8_t>(((kYR * r + kYG * g + kYB * b + kHalf) >> 16) + 16); }

} // namespace

void PictureConversion::bgraToNv12(const std::uint8_t* bgra, std::int64_t stride, std::int64_t width,
                                   std::int64_t height, std::uint8_t* lumaPlane, std::uint8_t* chromaPlane,
                                   std::int64_t pictureWidth) {
    for (std::int64_t y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* top = bgra + y * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* lumaTop = lumaPlane + y * pictureWidth;
        std::uint8_t* lumaBottom = lumaTop + pictureWidth;
        std::uint8_t* chroma = chromaPlane + (y / 2) * pictureWidth;
        for (std::int64_t x = 0; x + 1 < width; x += 2) {
            const std::uint8_t* a = top + x * 4;
            const std::uint8_t* b = bottom + x * 4;
            lumaTop[x] = luma(a[0], a[1], a[2]);
            lumaTop[x + 1] = luma(a[4], a[5], a[6]);
            lumaBottom[x] = luma(b[0], b[1], b[2]);
            lumaBottom[x + 1] = luma(b[4], b[5], b[6]);
            const int blue = a[0] + a[4] + b[0] + b[4];
            const int green = a[1] + a[5] + b[1] + b[5];
            const int red = a[2] + a[6] + b[2] + b[6];
            // The sums are four pixels: the extra factor 4 goes into the shift.
            chroma[x] = static_cast<std::uint8_t>(((kUR * red + kUG * green + kUB * blue + (kHalf << 2)) >> 18) + 128);
            chroma[x + 1] =
                static_cast<std::uint8_t>(((kVR * red + kVG * green + kVB * blue + (kHalf << 2)) >> 18) + 128);
        }
    }
}

VideoPicture PictureConversion::convert(const BgraPixels& source, PictureSize size) {
    std::shared_ptr<std::vector<std::uint8_t>> pixels = pool_.take(size);
    std::uint8_t* lumaPlane = pixels->data();
    std::uint8_t* chromaPlane = lumaPlane + size.width * size.height;
    const PictureFit fit = pictureFit(source.size, size);
    const PictureArea& area = fit.box.area;
    const bool fills = area == PictureArea{0, 0, size.width, size.height};
    if (!fills) {
        std::memset(lumaPlane, 16, static_cast<std::size_t>(size.width * size.height));
        std::memset(chromaPlane, 128, static_cast<std::size_t>(size.width * size.height / 2));
    }
    if (area.width <= 0 || area.height <= 0 || !source.data)
        return VideoPicture{size, std::move(pixels)};

    const std::uint8_t* from = source.data;
    std::int64_t stride = source.stride;
    if (fit.scales) {
        scaled_.resize(static_cast<std::size_t>(area.width * area.height * 4));
        libyuv::ARGBScale(source.data, static_cast<int>(source.stride), static_cast<int>(source.size.width),
                          static_cast<int>(source.size.height), scaled_.data(), static_cast<int>(area.width * 4),
                          static_cast<int>(area.width), static_cast<int>(area.height), libyuv::kFilterBilinear);
        from = scaled_.data();
        stride = area.width * 4;
    }
    // Unscaled, the conversion reads the area's width and height of the window's rows: a column or
    // row past them (an odd side) is left out.
    bgraToNv12(from, stride, area.width, area.height, lumaPlane + area.y * size.width + area.x,
               chromaPlane + (area.y / 2) * size.width + area.x, size.width);
    return VideoPicture{size, std::move(pixels)};
}

} // namespace skarvo
