// VisibleArea.hpp
//
// Which screen a window is on, for fitting it: the visible area (without panels and docks) that
// overlaps the window most; for a window that overlaps none, the one holding the point just
// below the middle of its top edge (where a user grabs it); else the first screen.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"

#include <optional>
#include <vector>

namespace skarvo {

struct VisibleArea {
    VisibleArea() = delete;

    // `areas` in the screens' order; none when there are no screens.
    static std::optional<PlaneRect> around(const PlaneRect& frame, const std::vector<PlaneRect>& areas);
    // The area two rectangles share; empty (zero size) when they do not overlap.
    static double overlap(const PlaneRect& a, const PlaneRect& b);
};

} // namespace skarvo
