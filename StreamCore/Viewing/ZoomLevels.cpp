// ZoomLevels.cpp
#include "StreamCore/Viewing/ZoomLevels.hpp"

#include <algorithm>

namespace skarvo {

namespace {

// Solves z * f / m for the zoom, so covering s screen points per Host point takes a zoom of s * m
// / f, which is then held within limits.
constexpr double kLeastComfortableZoom = 1.5;

bool bothPositive(double macWidth, double fitWidth) { return macWidth > 0 && fitWidth > 0; }

} // namespace

double ZoomLevels::maximum(double macWidth, double fitWidth) {
    if (!bothPositive(macWidth, fitWidth))
        return minimumMaxZoom;
    // Widths of 1500 and 500 give 2 * 1500 / 500 = 6; widths of 800 and 1000 give 1.6, raised to
    // 2.
    return std::max(minimumMaxZoom, maxScreenPointsPerMacPoint * macWidth / fitWidth);
}

double ZoomLevels::comfortable(double macWidth, double fitWidth) {
    if (!bothPositive(macWidth, fitWidth))
        return minimumMaxZoom;
    return std::min(maximum(macWidth, fitWidth),
                    std::max(kLeastComfortableZoom, comfortableScreenPointsPerMacPoint * macWidth / fitWidth));
}

double ZoomLevels::screenPointsPerHostPoint(double zoom, double macWidth, double fitWidth) {
    // Written as a negation so that NaN gives 0 too.
    if (!(macWidth > 0))
        return 0;
    return zoom * fitWidth / macWidth;
}

} // namespace skarvo
