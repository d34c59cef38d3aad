// PictureSize.hpp
//
// The pixel size of a video picture, and the rules that size pictures: a window's size in
// points at a pixel scale becomes even pixel counts of at least 64 (4:2:0 chroma halves both
// sides, and decoders refuse very small pictures), and a captured window of any size is fitted
// into a picture of fixed size, keeping its aspect, with bars where it does not fill it.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <cstdint>

namespace skarvo {

struct PictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const PictureSize&) const = default;
};

// Where the window's pixels go in a picture, in whole pixels.
struct PictureArea {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const PictureArea&) const = default;
};

// A letterboxed picture: the area the window fills, and the same as fractions of the picture.
struct Letterbox {
    PictureArea area;
    PlaneRect content;

    bool operator==(const Letterbox&) const = default;
};

// One side: x × scale rounded half away from zero; 64 or less gives 64, more is rounded down to
// even. Non-finite or negative sizes count as 0.
std::int64_t pixelCount(double points, double scale);
PictureSize pixelSize(const PlaneSize& points, double scale);

// Fits `source` (pixels) into `picture` keeping its aspect, centred. The area's origin and size
// are even, so chroma samples never straddle the edge of the content; a source that already
// has the picture's size fills it exactly. An empty source or picture gives an empty area.
Letterbox letterbox(PictureSize source, PictureSize picture);

} // namespace skarvo
