// ThumbnailSizing.hpp
//
// The arithmetic of a window thumbnail: the picture fits within the longest side the phone
// chose and is never larger than the window's own pixels; and the timing fields of an image,
// whole microseconds that saturate at the largest 32-bit value rather than wrap.
#pragma once

#include "StreamCore/Video/PictureSize.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <chrono>
#include <cstdint>

namespace skarvo {

// The thumbnail of a window of `frame` points at `scale` pixels per point (below 1 counts as 1)
// whose longest side is at most `maxPixelSize`: each side rounded half away from zero, at least 1.
PictureSize thumbnailSize(const PlaneSize& frame, double scale, std::int64_t maxPixelSize);

// Whole microseconds of a duration, 0 for a negative one, 4294967295 when larger.
std::uint32_t saturatedMicros(std::chrono::nanoseconds duration);

} // namespace skarvo
