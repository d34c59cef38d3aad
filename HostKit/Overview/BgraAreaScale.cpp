// BgraAreaScale.cpp
#include "HostKit/Overview/BgraAreaScale.hpp"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <array>
#include <cstddef>

namespace skarvo {

std::vector<std::uint8_t> bgraAreaScaled(const BgraPixels& source, PictureSize size) {
    if (!source.data || source.size.width <= 0 || source.size.height <= 0 || size.width <= 0 || size.height <= 0)
        return {};
    const int fromWidth = static_cast<int>(source.size.width);
    const int fromHeight = static_cast<int>(source.size.height);
    const int toWidth = static_cast<int>(size.width);
    const int toHeight = static_cast<int>(size.height);
    const auto fromPlane = static_cast<std::size_t>(source.size.width * source.size.height);
    const auto toPlane = static_cast<std::size_t>(size.width * size.height);
    // The four channel planes of the source, then of the result. The planes are split and
    // merged in the same order, so which channel is which does not matter here.
    std::vector<std::uint8_t> planes(4 * (fromPlane + toPlane));
    std::array<std::uint8_t*, 4> from{};
    std::array<std::uint8_t*, 4> to{};
    for (std::size_t channel = 0; channel < 4; ++channel) {
        from[channel] = planes.data() + channel * fromPlane;
        to[channel] = planes.data() + 4 * fromPlane + channel * toPlane;
    }
    libyuv::SplitARGBPlane(source.data, static_cast<int>(source.stride), from[0], fromWidth, from[1], fromWidth,
                           from[2], fromWidth, from[3], fromWidth, fromWidth, fromHeight);
    for (std::size_t channel = 0; channel < 4; ++channel)
        libyuv::ScalePlane(from[channel], fromWidth, fromWidth, fromHeight, to[channel], toWidth, toWidth, toHeight,
                           libyuv::kFilterBox);
    std::vector<std::uint8_t> scaled(4 * toPlane);
    libyuv::MergeARGBPlane(to[0], toWidth, to[1], toWidth, to[2], toWidth, to[3], toWidth, scaled.data(),
                           toWidth * 4, toWidth, toHeight);
    return scaled;
}

} // namespace skarvo
