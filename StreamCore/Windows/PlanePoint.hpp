// PlanePoint.hpp
//
// A point in a plane with double coordinates and no unit of its own; each user states its
// space (Host window frames: global screen points, top-left origin, y downward). The shared
// logic uses it instead of any platform geometry type.
#pragma once

#include "StreamCore/Windows/PlaneHashing.hpp"

#include <functional>

namespace skarvo {

struct PlanePoint {
    double x = 0;
    double y = 0;

    static const PlanePoint zero;

    // Plain floating-point comparison: a NaN coordinate equals nothing, -0 equals +0.
    bool operator==(const PlanePoint&) const = default;
};

inline constexpr PlanePoint PlanePoint::zero{0, 0};

} // namespace skarvo

template <> struct std::hash<skarvo::PlanePoint> {
    std::size_t operator()(const skarvo::PlanePoint& point) const noexcept {
        return skarvo::plane_detail::hashComponents({point.x, point.y});
    }
};
