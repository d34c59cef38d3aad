// QrDrawGeometry.cpp

#include "Skarvo/App/Views/QrDrawGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {

QrDrawGeometry qrDrawGeometry(int modules, double width, double height) {
    constexpr int kQuietZone = 4;
    const int span = std::max(modules, 0) + 2 * kQuietZone;
    QrDrawGeometry geometry;
    geometry.module = std::max(1, static_cast<int>(std::floor(std::min(width, height) / span)));
    geometry.side = span * geometry.module;
    // std::round rounds halves away from zero, so a negative offset (a canvas too small) mirrors
    // a positive one.
    geometry.x0 = static_cast<int>(std::round((width - geometry.side) / 2));
    geometry.y0 = static_cast<int>(std::round((height - geometry.side) / 2));
    return geometry;
}

} // namespace skarvo
