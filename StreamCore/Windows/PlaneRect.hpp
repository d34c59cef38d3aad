// PlaneRect.hpp
//
// A rectangle stored as origin and extent. It is never normalised: a negative width or height
// stays negative, so a rectangle computed from an oversized inset shows that it is empty
// instead of silently flipping around.
#pragma once

#include "StreamCore/Windows/PlaneHashing.hpp"
#include "StreamCore/Windows/PlanePoint.hpp"

#include <functional>

namespace skarvo {

struct PlaneRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static const PlaneRect zero;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }

    // Both edges count as inside on both axes; any NaN involved gives false.
    bool contains(const PlanePoint& point) const;

    // (x + dx, y + dy, width - 2dx, height - 2dy); negative insets grow it, nothing is clamped.
    PlaneRect insetBy(double dx, double dy) const;

    bool operator==(const PlaneRect&) const = default;
};

inline constexpr PlaneRect PlaneRect::zero{0, 0, 0, 0};

} // namespace skarvo

template <> struct std::hash<skarvo::PlaneRect> {
    std::size_t operator()(const skarvo::PlaneRect& rect) const noexcept {
        return skarvo::plane_detail::hashComponents({rect.x, rect.y, rect.width, rect.height});
    }
};
