// ZoomLevels.hpp
//
// Zoom levels chosen by how many screen points one Host point covers. With m the Host window's
// width in Host points and f the picture's width on screen at zoom 1, one Host point covers
// z * f / m screen points at zoom z. A width that is not positive gives the defaults.
#pragma once

namespace skarvo {

struct ZoomLevels {
    ZoomLevels() = delete;

    static constexpr double comfortableScreenPointsPerMacPoint = 1.0;
    static constexpr double maxScreenPointsPerMacPoint = 2.0;
    static constexpr double minimumMaxZoom = 2.0;

    // The zoom at which a Host point covers 2 screen points, never below 2.
    static double maximum(double macWidth, double fitWidth);
    // The zoom at which a Host point covers 1 screen point, at least 1.5 and never above the maximum.
    static double comfortable(double macWidth, double fitWidth);
    // 0 when the Host width is not positive.
    static double screenPointsPerHostPoint(double zoom, double macWidth, double fitWidth);
};

} // namespace skarvo
