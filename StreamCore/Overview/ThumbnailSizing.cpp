// ThumbnailSizing.cpp
#include "StreamCore/Overview/ThumbnailSizing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skarvo {
namespace {

// Turns a window's size in points into thumbnail pixels and a duration into 32-bit microseconds,
// clamping odd input instead of failing.
std::int64_t side(double pixels) {
    const double rounded = std::round(pixels); // halves away from zero
    if (!std::isfinite(rounded) || rounded < 1)
        return 1;
    // Bounded while still a double, because converting an out-of-range double to an integer is
    // undefined.
    return static_cast<std::int64_t>(std::min(rounded, 65535.0));
}

double finiteOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

PictureSize thumbnailSize(const PlaneSize& frame, double scale, std::int64_t maxPixelSize) {
    const double pixelScale = std::isfinite(scale) ? std::max(scale, 1.0) : 1.0;
    const double width = finiteOrZero(frame.width) * pixelScale;
    const double height = finiteOrZero(frame.height) * pixelScale;
    // The 1.0 inside the max avoids dividing by zero for an empty frame. A 1440 x 900 frame at
    // scale 2 is 2880 x 1800; with a limit of 480 the factor is 1/6, giving 480 x 300.
    const double factor = std::min(1.0, static_cast<double>(maxPixelSize) / std::max({width, height, 1.0}));
    return PictureSize{side(width * factor), side(height * factor)};
}

std::uint32_t saturatedMicros(std::chrono::nanoseconds duration) {
    const std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    if (micros <= 0)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(micros, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace skarvo
