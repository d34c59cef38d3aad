// PlaneRect.cpp
#include "StreamCore/Windows/PlaneRect.hpp"

namespace skarvo {

bool PlaneRect::contains(const PlanePoint& point) const {
    // Every comparison with a NaN is false, so a NaN anywhere leaves the point outside.
    return x <= point.x && point.x <= x + width && y <= point.y && point.y <= y + height;
}

PlaneRect PlaneRect::insetBy(double dx, double dy) const {
    return {x + dx, y + dy, width - 2 * dx, height - 2 * dy};
}

} // namespace skarvo
