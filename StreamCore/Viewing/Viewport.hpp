// Viewport.hpp
//
// Which part of the streamed picture the phone shows: a zoom relative to the picture fitted
// into its area, and the picture point shown at the area's middle in normalised picture
// coordinates (0 to 1 across the picture, 0.5/0.5 its middle). Normalised coordinates keep a
// view meaningful when the stream changes its pixel size.
#pragma once

#include "StreamCore/Windows/PlanePoint.hpp"

namespace skarvo {

struct Viewport {
    double zoom = 1;                 // 1 shows the whole picture fitted into the area
    PlanePoint center{0.5, 0.5};     // normalised picture coordinates

    static const Viewport fit;

    // Zooms a hair above 1 still count as fit, so a pinch that ends just above it does not
    // leave the phone thinking the user zoomed in.
    bool isFit() const { return zoom < kFitZoomLimit; }

    bool operator==(const Viewport&) const = default;

    static constexpr double kFitZoomLimit = 1.005;
};

inline constexpr Viewport Viewport::fit{1, {0.5, 0.5}};

} // namespace skarvo
