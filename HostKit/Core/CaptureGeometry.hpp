// CaptureGeometry.hpp
//
// Where a streamed window's content lies in its video picture. Input maps the phone's points
// through it: a tap at a fraction of the picture lands at the same fraction of the content.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <functional>
#include <optional>

namespace skarvo {

struct CaptureGeometry {
    PlaneRect content;     // the content's place in the picture, as fractions of its width and height
    PlaneSize capturedSize; // the captured content's size in points

    bool operator==(const CaptureGeometry&) const = default;
};

// Reads a running capture's latest geometry from any thread; nothing before the first picture
// or once the capture is gone.
using CaptureGeometryProvider = std::function<std::optional<CaptureGeometry>()>;

} // namespace skarvo
