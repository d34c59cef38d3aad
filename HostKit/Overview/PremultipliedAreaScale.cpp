// PremultipliedAreaScale.cpp
#include "HostKit/Overview/PremultipliedAreaScale.hpp"

#include "HostKit/Overview/BgraAreaScale.hpp"

#include <libyuv/planar_functions.h>

namespace skarvo {

// Works in three passes over tightly packed buffers: multiply colours by alpha, average areas,
// divide the alpha back out. Any pass that fails yields an empty vector, the same answer as for a
// source or target without pixels.
std::vector<std::uint8_t> premultipliedAreaScaled(const BgraPixels& source, PictureSize size) {
    if (!source.data || source.size.width <= 0 || source.size.height <= 0 || size.width <= 0 || size.height <= 0)
        return {};
    const int width = static_cast<int>(source.size.width);
    const int height = static_cast<int>(source.size.height);
    std::vector<std::uint8_t> premultiplied(static_cast<std::size_t>(width) * height * 4);
    // Only this call uses the source's own stride, so padded rows are fine; its output has none,
    // hence width * 4 below.
    if (libyuv::ARGBAttenuate(source.data, static_cast<int>(source.stride), premultiplied.data(), width * 4, width,
                              height) != 0)
        return {};
    const std::vector<std::uint8_t> scaled =
        bgraAreaScaled(BgraPixels{premultiplied.data(), std::int64_t{width} * 4, source.size}, size);
    if (scaled.empty())
        return {};
    const int toWidth = static_cast<int>(size.width);
    std::vector<std::uint8_t> straight(scaled.size());
    // An opaque pixel of colour 200 averaged with a transparent one gives colour 100 at alpha 127;
    // dividing by the alpha brings back about 200.
    if (libyuv::ARGBUnattenuate(scaled.data(), toWidth * 4, straight.data(), toWidth * 4, toWidth,
                                static_cast<int>(size.height)) != 0)
        return {};
    return straight;
}

} // namespace skarvo
