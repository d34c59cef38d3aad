// VisibleArea.cpp
#include "StreamCore/Windows/VisibleArea.hpp"

#include <algorithm>

namespace skarvo {

// Chooses one screen area for a window frame, falling back from largest shared area to a grip
// point to the first entry. The intersection helper returns zero for rectangles that merely touch,
// which never beats the search's starting value of zero.
double VisibleArea::overlap(const PlaneRect& a, const PlaneRect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    if (!(width > 0) || !(height > 0))
        return 0;
    return width * height;
}

std::optional<PlaneRect> VisibleArea::around(const PlaneRect& frame, const std::vector<PlaneRect>& areas) {
    if (areas.empty())
        return std::nullopt;
    const PlaneRect* best = nullptr;
    double bestOverlap = 0;
    for (const PlaneRect& area : areas) {
        // A later screen wins only with strictly more of the window.
        const double shared = overlap(frame, area);
        if (shared > bestOverlap) {
            best = &area;
            bestOverlap = shared;
        }
    }
    if (best)
        return *best;
    // A frame at (100, 50) of 400 by 300 gives the point (300, 51).
    const PlanePoint grip{frame.midX(), frame.minY() + 1};
    for (const PlaneRect& area : areas)
        if (area.contains(grip))
            return area;
    return areas.front();
}

} // namespace skarvo
