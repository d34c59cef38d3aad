// ContentLocation.cpp
#include "HostKit/Windows/ContentLocation.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {
namespace {

bool holds(const PlaneRect& outer, const PlaneRect& inner) {
    return outer.minX() <= inner.minX() && inner.maxX() <= outer.maxX() && outer.minY() <= inner.minY() &&
           inner.maxY() <= outer.maxY();
}

bool overlaps(const PlaneRect& a, const PlaneRect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

PlaneRect unionOf(const PlaneRect& a, const PlaneRect& b) {
    const double minX = std::min(a.minX(), b.minX());
    const double minY = std::min(a.minY(), b.minY());
    return {minX, minY, std::max(a.maxX(), b.maxX()) - minX, std::max(a.maxY(), b.maxY()) - minY};
}

} // namespace

bool fitsContent(const PlaneRect& rect, const PlaneSize& content) {
    // Under a point and a half either way.
    return std::fabs(rect.width - content.width) < 1.5 && std::fabs(rect.height - content.height) < 1.5;
}

PlaneRect locateContent(const PlaneRect& bounds, const PlaneSize& content, const std::vector<PlaneRect>& nameless) {
    if (fitsContent(bounds, content))
        return bounds;
    PlaneRect united = bounds;
    // A window merged late can make an earlier one touch, so pass again until nothing joins.
    for (bool merged = true; merged;) {
        merged = false;
        for (const PlaneRect& rect : nameless) {
            // Touching within a point counts: window edges are whole pixels apart at best.
            if (holds(united, rect) || !overlaps(rect, united.insetBy(-1, -1)))
                continue;
            united = unionOf(united, rect);
            merged = true;
        }
    }
    if (fitsContent(united, content))
        return united;
    return {bounds.minX(), bounds.maxY() - content.height, content.width, content.height};
}

} // namespace skarvo
