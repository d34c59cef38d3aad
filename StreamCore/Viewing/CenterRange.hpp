// CenterRange.hpp
//
// Where a viewport's centre may lie on each axis at one zoom: a closed interval per axis, a
// single point (0.5) on an axis where the shown picture is not larger than the area.
#pragma once

#include <algorithm>

namespace skarvo {

struct ClosedInterval {
    double lower = 0;
    double upper = 0;

    bool contains(double value) const { return lower <= value && value <= upper; }
    // The nearer end for a value outside the interval.
    double clamp(double value) const { return std::min(upper, std::max(lower, value)); }

    bool operator==(const ClosedInterval&) const = default;
};

struct CenterRange {
    ClosedInterval x;
    ClosedInterval y;

    bool operator==(const CenterRange&) const = default;
};

} // namespace skarvo
