// FitArea.hpp
//
// The phone's usable screen area that a Host window is to be fitted to, in the phone's points.
// Decoding checks only the form; the host checks plausibility before it resizes anything, so
// that a confused or hostile phone cannot ask for a window of absurd size.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Windows/FitDevice.hpp"

namespace skarvo {

struct FitArea {
    double width = 0;
    double height = 0;
    // Device pixels per point: validated and compared, never used for sizing.
    double pixelScale = 1;
    FitDevice device = FitDevice::phone;

    double aspect() const { return width / height; }

    // 100...4000 points each way and a pixel scale of 1...4, bounds included; NaN fails.
    bool isPlausible() const;

    bool operator==(const FitArea&) const = default;
};

void toJson(JsonOut& out, const FitArea& area);
void fromJson(const JsonIn& in, FitArea& area);

} // namespace skarvo
