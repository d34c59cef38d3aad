// PictureConversion.cpp
#include "HostKit/Video/PictureConversion.hpp"

#include "HostKit/Video/Nv12Kernels.hpp"
#include "HostKit/Video/PictureFit.hpp"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

namespace skarvo {

// Needs no PictureConversion object. The destination may be an area inside a larger picture:
// pictureWidth, not width, is the step from one row to the next, which lets convert() write
// between the bars.
void PictureConversion::bgraToNv12(const std::uint8_t* bgra, std::int64_t stride, std::int64_t width,
                                   std::int64_t height, std::uint8_t* lumaPlane, std::uint8_t* chromaPlane,
                                   std::int64_t pictureWidth) {
    convertBgraToNv12(fastestNv12Kernel(), bgra, stride, width, height, lumaPlane, chromaPlane, pictureWidth);
}

VideoPicture PictureConversion::convert(const BgraPixels& source, PictureSize size) {
    std::shared_ptr<std::vector<std::uint8_t>> pixels = pool_.take(size);
    std::uint8_t* lumaPlane = pixels->data();
    // NV12 keeps its interleaved chroma right after the luma: at 1920 × 1080 it starts at byte
    // 2,073,600 and takes half as many bytes again, 1,036,800.
    std::uint8_t* chromaPlane = lumaPlane + size.width * size.height;
    const PictureFit fit = pictureFit(source.size, size);
    const PictureArea& area = fit.box.area;
    const bool fills = area == PictureArea{0, 0, size.width, size.height};
    // A pooled buffer still holds an earlier picture, so the bars must be painted: luma 16 with
    // chroma 128 is black in limited range. When the area covers the whole picture this is
    // skipped, as the conversion overwrites it.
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
        // The scaled copy has no padding between rows, so the stride must change together with the
        // pointer: an area 1,000 pixels wide has rows of 4,000 bytes.
        stride = area.width * 4;
    }
    // Unscaled, the conversion reads the area's width and height of the window's rows: a column or
    // row past them (an odd side) is left out.
    bgraToNv12(from, stride, area.width, area.height, lumaPlane + area.y * size.width + area.x,
               chromaPlane + (area.y / 2) * size.width + area.x, size.width);
    return VideoPicture{size, std::move(pixels)};
}

} // namespace skarvo
