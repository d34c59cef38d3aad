// BgraAreaScale.cpp
#include "HostKit/Overview/BgraAreaScale.hpp"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace skarvo {

namespace {

// Source rows split into planes at once when shrinking: a band of a window, never the whole (a
// 1920 × 1080 window split whole took 8.8 MB, freshly allocated and touched for each thumbnail).
constexpr std::int64_t kBandRows = 64;

struct Planes {
    std::vector<std::uint8_t> memory;
    std::array<std::uint8_t*, 4> from{};
    std::array<std::uint8_t*, 4> to{};

    Planes(std::size_t fromPlane, std::size_t toPlane) : memory(4 * (fromPlane + toPlane)) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            from[channel] = memory.data() + channel * fromPlane;
            to[channel] = memory.data() + 4 * fromPlane + channel * toPlane;
        }
    }
};

// `fromRows` rows of the source (from `source`) into `toRows` rows of the result (at `target`),
// one channel plane at a time. The planes are split and merged in the same order, so which
// channel is which does not matter here.
void scaleRows(const std::uint8_t* source, std::int64_t stride, int fromWidth, int fromRows, int toWidth, int toRows,
               Planes& planes, std::uint8_t* target) {
    libyuv::SplitARGBPlane(source, static_cast<int>(stride), planes.from[0], fromWidth, planes.from[1], fromWidth,
                           planes.from[2], fromWidth, planes.from[3], fromWidth, fromWidth, fromRows);
    for (std::size_t channel = 0; channel < 4; ++channel)
        libyuv::ScalePlane(planes.from[channel], fromWidth, fromWidth, fromRows, planes.to[channel], toWidth, toWidth,
                           toRows, libyuv::kFilterBox);
    libyuv::MergeARGBPlane(planes.to[0], toWidth, planes.to[1], toWidth, planes.to[2], toWidth, planes.to[3], toWidth,
                           target, toWidth * 4, toWidth, toRows);
}

} // namespace

std::vector<std::uint8_t> bgraAreaScaled(const BgraPixels& source, PictureSize size) {
    if (!source.data || source.size.width <= 0 || source.size.height <= 0 || size.width <= 0 || size.height <= 0)
        return {};
    const int fromWidth = static_cast<int>(source.size.width);
    const int fromHeight = static_cast<int>(source.size.height);
    const int toWidth = static_cast<int>(size.width);
    const int toHeight = static_cast<int>(size.height);
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(4 * size.width * size.height));
    if (toHeight > fromHeight || toWidth > fromWidth) {
        // Enlarging (an icon smaller than its square): small pictures, scaled whole.
        Planes planes(static_cast<std::size_t>(source.size.width * source.size.height),
                      static_cast<std::size_t>(size.width * size.height));
        scaleRows(source.data, source.stride, fromWidth, fromHeight, toWidth, toHeight, planes, scaled.data());
        return scaled;
    }
    if (const int factor = fromWidth / toWidth;
        (factor == 2 || factor == 4) && fromWidth == factor * toWidth && fromHeight == factor * toHeight) {
        // Halved or quartered each way (a full HD window's thumbnail of 480 or 960): libyuv's
        // ARGB box filter averages each whole square at these two factors, in one pass over the
        // pixels as they are, without splitting them into planes.
        libyuv::ARGBScale(source.data, static_cast<int>(source.stride), fromWidth, fromHeight, scaled.data(), toWidth * 4,
                          toWidth, toHeight, libyuv::kFilterBox);
        return scaled;
    }
    // Shrinking, a band of result rows at a time: each band takes the source rows from the edge
    // of its first result row to the edge of the one after its last, both on whole source rows
    // as the box filter puts every box's edges.
    const std::int64_t bandOut = std::max<std::int64_t>(1, kBandRows * size.height / source.size.height);
    const auto edge = [&](std::int64_t row) { return row * source.size.height / size.height; };
    const std::int64_t mostRows = edge(bandOut) + 1;
    Planes planes(static_cast<std::size_t>(source.size.width * mostRows), static_cast<std::size_t>(size.width * bandOut));
    for (std::int64_t top = 0; top < size.height; top += bandOut) {
        const std::int64_t bottom = std::min(size.height, top + bandOut);
        const std::int64_t first = edge(top);
        const std::int64_t last = bottom == size.height ? source.size.height : edge(bottom);
        scaleRows(source.data + first * source.stride, source.stride, fromWidth, static_cast<int>(last - first), toWidth,
                  static_cast<int>(bottom - top), planes, scaled.data() + top * size.width * 4);
    }
    return scaled;
}

} // namespace skarvo
