// WindowFitSizing.hpp
//
// The pure sizing rules of window fitting: from the phone's usable area to a Host window size
// and frame, a second size to try when a window will not take the first, the shape test, and
// the recognition of windows the user tiled into halves or quarters (which the fitter leaves
// alone). Host global screen points, top-left origin, y downward. Every function is total:
// rounding is always half away from zero.
#pragma once

#include "StreamCore/Windows/FitArea.hpp"
#include "StreamCore/Windows/FitDevice.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <optional>

namespace skarvo {

struct WindowFitSizing {
    WindowFitSizing() = delete;

    // Host points per phone point: a phone's points are small, a pad's larger.
    static constexpr double phoneMacPointsPerPoint = 1.5;
    static constexpr double padMacPointsPerPoint = 1.25;
    // Points: sizes and frames this close are the same (windows snap to their own grids).
    static constexpr double tolerance = 2.0;
    // Relative difference of aspect ratios still counted as the same shape.
    static constexpr double shapeTolerance = 0.03;
    // Points: how far an edge may lie from a screen edge or middle line and still be tiled.
    static constexpr double tileTolerance = 16.0;

    static double hostPointsPerPoint(FitDevice device);

    // The window size to ask for: the area's shape at the device's factor, scaled down
    // uniformly (never up) until it fits the screen.
    static PlaneSize size(const FitArea& area, const PlaneSize& screen);

    // A second size to try when the window did not take `wanted`, or nothing when nothing
    // better can be tried.
    static std::optional<PlaneSize> retry(const PlaneSize& wanted, const PlaneSize& got, double aspect,
                                          const PlaneSize& screen);

    // The frame to give the window: centred horizontally on its current frame, top edge kept,
    // both kept on the screen. The current frame's height plays no part.
    static PlaneRect frame(const PlaneSize& size, const PlaneRect& around, const PlaneRect& screen);

    static bool hasShape(const PlaneSize& size, double aspect);

    // Whether the frame fills a half or a quarter of the screen (a full-screen frame is not tiled).
    static bool isTiled(const PlaneRect& frame, const PlaneRect& screen);

    static bool isSame(const PlaneSize& a, const PlaneSize& b);
    static bool isSame(const PlaneRect& a, const PlaneRect& b);
};

} // namespace skarvo
