// HostControlLimits.cpp
#include "StreamCore/Controls/HostControlLimits.hpp"

#include <cmath>

namespace skarvo {

// Clamps a level, testing for non-finite input first because NaN would pass both comparisons and
// come back unchanged.
std::optional<double> HostControlLimits::level(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    if (value <= 0)
        return 0.0;
    if (value > 1)
        return 1.0;
    return value;
}

} // namespace skarvo
